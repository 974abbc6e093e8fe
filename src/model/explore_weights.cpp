/*
 * Sorts a parameter into a Role by its block key, group, type and name, then looks up how much
 * that role may move. role_of is a chain of tests in which the first match wins; it hands a part's
 * parameters to part_role and whatever no test claims to card_role. move_of and kit_of turn an
 * Amount into figures from the header's tables.
 */
#include "model/explore_weights.hpp"

#include <algorithm>

namespace model {

namespace {

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool is_effect_block(std::string_view block_key) {
    return block_key == "efx1" || block_key == "efx2" || block_key == "delay" || block_key == "reverb";
}

// Settings that decide where notes and sound go, not what they sound like.
bool routes(std::string_view name) {
    return name == "Output Assign" || name.starts_with("Receive") || has(name, "Velocity Range") ||
           has(name, "Velocity Fade") || name == "Mute Group" || name == "Assign Type";
}

bool plays(std::string_view name) {
    return has(name, "Pitch Bend Range") || has(name, "Portamento") || has(name, "Octave Shift") ||
           has(name, "Legato") || has(name, "Mono");
}

bool modulates(std::string_view name) {
    return has(name, "Modulation Control") || has(name, "Aftertouch") || has(name, "Velocity Sens") ||
           has(name, "Keyfollow") || has(name, "Rate Control") || has(name, "Interval Sens");
}

Role part_role(const params::Param& param, std::string_view group, bool choice) {
    const std::string_view n = param.n;
    // These come first so that no later test can give a whole part's level or fine tuning a role
    // that moves.
    if (group == "Scale Tune" || n == "Fine Tune" || n == "Level") return Role::piece;
    if (n == "Coarse Tune" || n == "Octave Shift") return Role::part_pitch;
    if (n == "Pan" || has(n, "Send")) return Role::part_mix;
    if (group == "Velocity" || group == "Receive" || routes(n)) return Role::routing;
    if (choice) return Role::choice;
    if (has(n, "Cutoff") || has(n, "Resonance")) return Role::filter;
    if (has(n, "Time Offset")) return Role::envelope;
    if (has(n, "Vibrato")) return Role::lfo;
    if (has(n, "Velocity Sens")) return Role::modulation;
    return Role::voice;
}

Role card_role(std::string_view group) {
    // "Mod LFO" contains "LFO", so this test must stay ahead of the next one, or such groups would
    // become plain lfo.
    if (has(group, "Mod LFO") || has(group, "Aftertouch")) return Role::modulation;
    if (has(group, "LFO")) return Role::lfo;
    if (has(group, "Filter")) return Role::filter;
    if (has(group, "Amp")) return Role::amp;
    if (has(group, "Osc")) return Role::oscillator;
    return Role::voice;
}

}  // namespace

KitCharacter kit_character(std::string_view block_key, const params::Param& param) {
    if (block_key != "drumPartial") return KitCharacter::none;
    const std::string_view group = param.g ? std::string_view(*param.g) : std::string_view();
    if (group == "Partial" && param.n == "Coarse Tune") return KitCharacter::pitch;
    if (group == "Amp (TVA)" && (param.n == "Env Time 2" || param.n == "Env Time 3")) return KitCharacter::decay;
    if (group == "Filter (TVF)" && param.n == "Cutoff Frequency") return KitCharacter::filter;
    return KitCharacter::none;
}

Role role_of(std::string_view block_key, const params::Param& param, bool slot) {
    const std::string_view n = param.n;
    const std::string_view group = param.g ? std::string_view(*param.g) : std::string_view();
    const bool choice = param.t == "ch" || param.t == "bool";
    if (n == "Tone Level" || n == "Kit Level" || n == "Tone Category") return Role::piece;
    if (block_key == "progCommon")
        return n == "Program Tempo" || n == "Program Level" ? Role::piece : Role::vocal;
    if (block_key == "part") return part_role(param, group, choice);
    // This block and the two after it answer before the choice test, so a switch in a zone gets
    // Role::zone, not Role::choice.
    if (block_key == "zone") return Role::zone;
    if (block_key == "ctrl") return Role::arpeggio;
    if (block_key == "vocal") return Role::vocal;
    if (routes(n)) return Role::routing;
    // Stands ahead of the effect test, so a switch in an effect slot moves only at wild, while the
    // slot's numbers can already move at small.
    if (choice) return Role::choice;
    if (slot || is_effect_block(block_key)) return Role::effect;
    if (plays(n)) return Role::voice;
    // Drum partials stop here, so their envelope and velocity sensitivity parameters share the
    // drum key weights instead of reaching the tests below.
    if (block_key == "drumPartial") return Role::drum_key;
    if (block_key == "snModify" || modulates(n)) return Role::modulation;
    if (has(n, "Env")) return Role::envelope;
    if (n == "Analog Feel" || n == "Wave Shape") return Role::oscillator;
    return card_role(group);
}

const RoleWeights& weights_of(Role role) {
    // Relies on role_weights holding a row for each Role, since the row found is returned
    // directly: a new Role needs its row too.
    const auto at = std::find_if(role_weights.begin(), role_weights.end(),
                                 [role](const RoleWeights& w) { return w.role == role; });
    return *at;
}

// Role::filter at medium, for instance, gives {160, 150}: 160 of a thousand parameters move, each
// by at most 150 thousandths of its range.
Move move_of(Role role, Amount amount) {
    const RoleWeights& w = weights_of(role);
    switch (amount) {
    case Amount::none: return {};
    case Amount::small: return w.small;
    case Amount::medium: return w.medium;
    case Amount::wild: return w.wild;
    }
    return {};
}

KitWeights kit_of(Amount amount) {
    switch (amount) {
    case Amount::none: return {};
    // Rows are picked by position, so kit_weights must stay in the order small, medium, wild.
    case Amount::small: return kit_weights[0];
    case Amount::medium: return kit_weights[1];
    case Amount::wild: return kit_weights[2];
    }
    return {};
}

}  // namespace model
