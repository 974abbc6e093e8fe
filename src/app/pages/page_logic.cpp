/*
 * Turns the parameter map and the values read so far into the labels, widths and choices that the
 * pages draw. The functions keep no state between calls: callers pass in the map and program
 * image, and each result is looked up afresh. A parameter missing from the map or a value not yet
 * read leads to a fallback, such as an unknown state, a dash or a shorter list, so a page can be
 * drawn before the unit has been read. The part card lists and the hidden-parameter list start
 * from the same name arrays, which keeps a setting from showing twice.
 */
#include "app/pages/page_logic.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "params/values.hpp"
#include "util/text.hpp"

namespace app {

namespace {

// Replaces the first occurrence of `from` in `s` with `to`.
std::string replace_first(std::string s, std::string_view from, std::string_view to) {
    // A text without `from` comes back unchanged, so the label functions can pass any name through
    // without testing it first.
    if (auto at = s.find(from); at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// The position is the card index that effect_card() and slot_labels() take, so reordering the rows
// changes which block an index reads.
constexpr std::array<EffectCard, effect_card_count> effect_cards = {{
    {"efx1", "Effect 1"},
    {"efx2", "Effect 2"},
    {"delay", "Delay"},
    {"reverb", "Reverb"},
}};

// Group and prefix must both match, and the first hit in block order wins. The result points into
// `block`, which must outlive it; it is null when nothing matches.
const params::Param* first_in_group(const params::Block& block, std::string_view group, std::string_view prefix) {
    for (const auto& p : block.params)
        if (p.g && *p.g == group && p.n.starts_with(prefix)) return &p;
    return nullptr;
}

}  // namespace

// For w = 1200 this gives (1200 - 52) / 4 - 28 = 259. With 26 of frame each and three gaps of 12,
// the four cards then take 1176 and fit the page. Below w = 964 the floor of 200 holds and the
// cards stop shrinking.
float part_card_width(float w) { return std::max((w - 36.0f - 16.0f) / 4.0f - 28.0f, 200.0f); }

// For w = 1200 this gives 1172 / 2 - 28 = 558, so two cards stand side by side. Below w = 724 the
// floor of 320 holds.
float effect_card_width(float w) { return std::max((w - 16.0f - 12.0f) / 2.0f - 28.0f, 320.0f); }

// The patterns include the leading space or the word "Mute", so plain "Switch" and "Level" pass
// through unchanged.
std::string mixer_label(std::string_view name) {
    return replace_first(replace_first(std::string(name), " Send Level", " send"), "Mute Switch", "Mute");
}

std::string zone_label(std::string_view name) { return name == "Arpeggio Switch" ? "Arp" : "Zone Oct"; }

std::string arpeggio_label(std::string_view name) { return replace_first(std::string(name), "Arpeggio ", ""); }

std::vector<const params::Param*> hidden_part_params(const params::ParamMap& map) {
    std::vector<const params::Param*> hidden;
    // Both arrays hold six names and so have one type, which this pointer list needs; giving one
    // of them another length would stop it compiling.
    for (const auto* names : {&mixer_names, &part_row_names})
        for (auto name : *names)
            if (const auto* p = params::find_param(map, "part", name)) hidden.push_back(p);
    // Names the map lacks were skipped, so the list holds no null pointers. is_hidden() depends on
    // that, as it dereferences each entry.
    return hidden;
}

// Matches on `o` rather than on the name, so a later parameter that repeats a hidden one's name
// stays visible if its `o` differs.
bool is_hidden(const std::vector<const params::Param*>& hidden, const params::Param& param) {
    return std::any_of(hidden.begin(), hidden.end(), [&](const params::Param* p) { return p->o == param.o; });
}

bool is_partial_switch_or_select(const params::Param& param) {
    return param.n.starts_with("Partial") && (param.n.ends_with("Switch") || param.n.ends_with("Select"));
}

std::string partial_switch_name(unsigned partial) { return "Partial" + std::to_string(partial + 1) + " Switch"; }

std::string drum_key_area(unsigned index) { return "dk" + std::to_string(index); }

std::string drum_key_header(unsigned note) {
    return "Key " + std::to_string(note) + " · " + params::note_name(int32_t(note));
}

std::string drum_key_label(unsigned note) { return params::note_name(int32_t(note)) + " · " + std::to_string(note); }

KeyCaption drum_key_caption(const params::ProgramImage& image, const params::ParamMap& map,
                            std::string_view area_id) {
    if (!image.get(area_id)) return {"—", false};
    const params::Block& block = params::block_by_key(map, "drumPartial");
    // The waves are scanned before the name is looked at because `lit` goes with the name too: a
    // named key with all four waves off returns its name unlit.
    bool lit = false;
    std::optional<int32_t> wave_number;
    for (int k = 1; k <= 4; ++k) {
        const std::string group = "Wave " + std::to_string(k);
        const auto* wave_switch = first_in_group(block, group, "Wave Switch");
        if (!wave_switch) continue;
        auto on = params::read_value(image, area_id, *wave_switch);
        // A switch that could not be read counts as off.
        if (!on || *on == 0) continue;
        lit = true;
        // With waves 2 and 3 on, the number comes from 2. If 2's number cannot be read the
        // optional stays empty and 3 gets its turn.
        if (wave_number) continue;
        if (const auto* number = first_in_group(block, group, "Wave Number L"))
            wave_number = params::read_value(image, area_id, *number);
    }
    std::string name = params::area_name(image, map, area_id);
    // "INIT PARTIAL" is treated like an empty name, so such a key is described by its wave
    // instead.
    if (!name.empty() && name != "INIT PARTIAL") return {name, lit};
    // A wave number of 0 is not shown; a lit key then falls through to "Wave —".
    if (wave_number && *wave_number > 0) return {"Wave " + std::to_string(*wave_number), lit};
    if (lit) return {"Wave —", true};
    return {"off", false};
}

std::vector<std::string> drum_groups(const params::ParamMap& map) {
    std::vector<std::string> groups;
    for (const auto& p : params::block_by_key(map, "drumPartial").params) {
        if (!p.g || p.t == "name") continue;
        // The linear search keeps first-appearance order, and the drum page uses a group's
        // position in this list as its selection index.
        if (std::find(groups.begin(), groups.end(), *p.g) == groups.end()) groups.push_back(*p.g);
    }
    return groups;
}

// at() checks the index, so 4 or more throws std::out_of_range instead of reading past the table.
const EffectCard& effect_card(unsigned index) { return effect_cards.at(index); }

size_t slot_count(const params::ParamMap& map, std::string_view effect_key) {
    auto range = map.slots.find(std::string(effect_key));
    return range == map.slots.end() ? 0 : range->second.count;
}

std::string raw_slot_button_text(bool shown, size_t count) {
    return shown ? "Hide the " + std::to_string(count) + " raw slots" : "All " + std::to_string(count) + " parameter slots";
}

namespace {

// "BIT CRUSHER" -> "Bit Crusher".
std::string title_case(std::string_view s) {
    std::string out = util::ascii_lower(s);
    // Only a space starts a new word, so "LO-FI" becomes "Lo-fi". The cast is needed because
    // std::toupper is undefined for a negative char.
    for (size_t i = 0; i < out.size(); ++i)
        if (i == 0 || out[i - 1] == ' ') out[i] = char(std::toupper(static_cast<unsigned char>(out[i])));
    return out;
}

}  // namespace

std::vector<std::string> slot_labels(const params::ParamMap& map, const params::ProgramImage& image,
                                     unsigned card, const std::vector<params::Slot>& slots) {
    const EffectCard& fx = effect_card(card);
    std::vector<std::string> own;
    // Names are stored in lower case and compared that way below, so "LEVEL" and "Level" count as
    // a clash.
    if (auto block = map.blocks.find(fx.key); block != map.blocks.end())
        for (const auto& p : block->second.params) own.push_back(util::ascii_lower(p.n));
    // The card title stands unless the block has a Type whose value has been read.
    std::string qualifier = fx.title;
    if (const auto* type = params::find_param(map, fx.key, "Type"))
        if (const auto value = params::read_value(image, fx.key, *type))
            qualifier = title_case(params::display_text(*type, value));
    std::vector<std::string> labels;
    // One label per slot, in the same order, so labels and slots can be paired by index.
    for (const auto& slot : slots) {
        const bool clashes = std::find(own.begin(), own.end(), util::ascii_lower(slot.n)) != own.end();
        labels.push_back(clashes ? qualifier + " " + slot.n : slot.n);
    }
    return labels;
}

PartState part_state(const params::ParamMap& map, const params::ProgramImage& image, unsigned part) {
    const std::string area = "part" + std::to_string(part);
    const auto* on = params::find_param(map, "part", "Switch");
    const auto* mute = params::find_param(map, "part", "Mute Switch");
    if (!on || !mute) return PartState::unknown;
    const auto switched = params::read_value(image, area, *on);
    const auto muted = params::read_value(image, area, *mute);
    // Both values must have been read, even though a Switch of 0 alone would settle the answer.
    if (!switched || !muted) return PartState::unknown;
    // Off outranks muted: a part with Switch 0 and Mute Switch 1 is reported as off.
    if (*switched == 0) return PartState::off;
    return *muted != 0 ? PartState::muted : PartState::on;
}

std::string part_state_text(const char* part_label, PartState state) {
    switch (state) {
        case PartState::on: return std::string(part_label) + " is on";
        case PartState::muted: return std::string(part_label) + " is muted";
        case PartState::off: return std::string(part_label) + " is switched off";
        case PartState::unknown: break;
    }
    return {};
}

std::string no_slots_note(const params::ParamMap& map, const params::ProgramImage& image,
                          std::string_view effect_key) {
    const auto* type = params::find_param(map, effect_key, "Type");
    // A block without a Type parameter and a Type not yet read are treated alike.
    bool known = type && params::read_value(image, effect_key, *type).has_value();
    return known ? "No parameters for this type." : "Read the JD-Xi to see the parameters.";
}

}  // namespace app
