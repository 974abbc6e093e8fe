#pragma once
// Exploring sounds: variations of a program, breeding from several, morphing
// between two and randomizing, all on program images and the compiled-in map.
// No window here: the editor shows the results and sends the one it keeps.
//
// What the engine changes: the parameters of the program areas in the scope,
// and the described slots of the effects (those of the effect's current Type).
// What it never changes:
// - the "setup" and "sys" areas;
// - names (parameters of type "name");
// - the part settings in `fixed_part_params` (channel, receive switches, which
//   tone a part plays and whether it plays);
// - in the effect areas, anything named "Type": an effect's Type decides what
//   its slots mean, so it stays, and with it the slot layout;
// - raw slots (those the current Type does not describe);
// - bytes no parameter covers;
// - locked cards and areas;
// - the piece: the program's tempo, the parts' Scale Tune and Fine Tune, the
//   levels of whole parts (program, part, tone and kit levels) and the tone
//   category (Role::piece in explore_weights.hpp, where the weights of
//   everything else are). They make what the piece is, not how it sounds.
// Values written are always valid: within lo..hi, in `valid` when the map gives
// it, a choice that has a text. A wave picked by number (a parameter with a
// "zero" text, 0 meaning off) is never invented: only breeding and morphing
// carry one over from another sound.
//
// Every result follows from its inputs and seed alone, bit for bit, on every
// platform: the generator and its mapping to ranges are our own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/explore_weights.hpp"
#include "params/param_map.hpp"
#include "params/program_image.hpp"

namespace model {

// Where the engine works. A parameter is in the scope when its area is listed
// (no areas: every program area), its card is listed (no groups: every card)
// and its name is listed (no names: every name). A card is the parameter's
// group `g`; parameters without one, effect slots among them, form the card "".
struct Scope {
    std::vector<std::string> areas;
    std::vector<std::string> groups;
    std::vector<std::string> names;
};

enum class Tone { digital1, digital2, analog, drums };

// The seed after `seed`: the next number of the engine's own generator
// (SplitMix64) started there, the same on every platform.
uint64_t seed_after(uint64_t seed);

// Every program area.
Scope whole_program();
// A tone's areas: Digital 1 "d1c", "d1p0".."d1p2", "d1m"; Digital 2 likewise;
// Analog "an"; Drums "dc" and every drum key "dk0".."dk36".
Scope tone_scope(const params::ParamMap& map, Tone tone);
// One card: an area and a group ("" for the parameters without one).
Scope card_scope(std::string area_id, std::string group);

// What the user holds still. A lock of a whole area, or of one card of an
// area (the area id with the group, "" for the parameters without one).
struct Locks {
    std::set<std::string, std::less<>> areas;
    std::set<std::pair<std::string, std::string>> cards;

    bool holds(std::string_view area_id, const params::Param& param) const;
};

// Block "part": (group, name) of the settings that route notes to a part and
// choose what it plays, not how it sounds: its MIDI channel and receive
// switches, its on/off and mute switches, and the tone it selects (a new
// bank or program number would make the unit load another tone over it).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 16> fixed_part_params = {{
    {"Receive", "Channel"},
    {"Receive", "Program Change"},
    {"Receive", "Bank Select"},
    {"Receive", "Pitch Bend"},
    {"Receive", "Polyphonic Key Pressure"},
    {"Receive", "Channel Pressure"},
    {"Receive", "Modulation"},
    {"Receive", "Volume"},
    {"Receive", "Pan"},
    {"Receive", "Expression"},
    {"Receive", "Hold-1"},
    {"Part", "Switch"},
    {"Part", "Mute Switch"},
    {"Part", "Tone Bank Select MSB"},
    {"Part", "Tone Bank Select LSB"},
    {"Part", "Tone Program Number"},
}};

// `count` variations of `base`, at `amount` as the weights say
// (explore_weights.hpp): each parameter moves with its role's chance, by up to
// its role's reach. When the scope holds more than the drums, the drum keys
// move as a kit (a few keys' pitch, decay and filter together); in the scope
// of the drums, a few keys (all at wild) each as the drum key weights say.
// Each variation differs from `base` in at least one parameter when the scope
// holds one that can change apart from the piece: one that the amount moves,
// or else one that wild would.
std::vector<params::ProgramImage> vary(const params::ParamMap& map, const params::ProgramImage& base,
                                       const Scope& scope, const Locks& locks, Amount amount, uint64_t seed,
                                       size_t count = 8);

// One parameter that differs between two images.
struct Change {
    std::string area;    // area id
    std::string name;    // the parameter's or the slot's name
    size_t offset = 0;   // in the area
    double size = 0;     // share of the range it moved (0..1); choices, switches and waves count 0.5
    std::string part;    // whose: "D1", "D2", "AN", "DR", "FX" (effects, vocal effect), "PR" (the program's)
    std::string place;   // where in the part: "Partial 2", "Key 41", "Delay"; "" for a tone's common settings
    std::string what;    // the place, the card and the name: "Partial 2 Filter Cutoff", "Key 41 Amp Env Time 3"
    std::string values;  // "64 → 92", "LPF → HPF", "300 ms → 180 ms"
    std::string label;   // part, what and values: "D1 Partial 2 Filter Cutoff 64 → 92"
};
// The `n` largest differences from `base` to `variant` over the program areas,
// largest first (map order among equals), each with both values as displayed.
std::vector<Change> biggest_changes(const params::ParamMap& map, const params::ProgramImage& base,
                                    const params::ProgramImage& variant, size_t n = 4);

// Children of one or more parents (the editor offers up to three). Each child
// starts as the first parent; in the scope, each card takes its values from one
// parent chosen at random, or half of the time each parameter from its own;
// then the child mutates at `amount`. Effect slots come only from parents whose
// effect has the first parent's Type. One parent at Amount::none gives `count`
// copies of it. No parents: no children.
std::vector<params::ProgramImage> breed(const params::ParamMap& map, const std::vector<params::ProgramImage>& parents,
                                        const Scope& scope, const Locks& locks, Amount amount, uint64_t seed,
                                        size_t count = 8);

// The sound at `t` (clamped to 0..1) of the way from `a` to `b`: numbers, pans
// and notes move linearly in their own values (a bipolar value passes its
// centre on the way) and round to the nearest allowed value; choices, switches
// and waves take b's at t >= 0.5. At t = 0 the result is `a`; at t = 1 it is
// `b` except for what never changes (see the top of this file), what the scope
// leaves out or the locks hold (a's), and the slots of an effect whose Type
// differs in b (a's: they mean something else there). A value of b that is
// not valid is not taken.
params::ProgramImage morph(const params::ParamMap& map, const params::ProgramImage& a, const params::ProgramImage& b,
                           double t, const Scope& scope = {}, const Locks& locks = {});

// Every parameter in the scope moves at random within +-amount (clamped to
// 0..1) of its range around its value; a choice or switch takes another entry
// with the probability `amount`. The sound stays playable:
// - a level that is up stays at a quarter of its value or more (levels: numbers
//   on one side of zero whose name has "Level" but not "Send");
// - below amount 1, an envelope time stays within the lowest and highest of the
//   tone's own envelope times of the same stage (envelope times: numbers on one
//   side of zero in the tone areas whose name or group has "Env" and whose name
//   has "Attack", "Decay", "Release" or "Time", but not "Sens"; the stage:
//   attack for "Attack" and "Time 1", release for "Release" and "Time 4",
//   decay for the rest). The tone: Digital 1, Digital 2, Analog or Drums.
params::ProgramImage randomize(const params::ParamMap& map, const params::ProgramImage& base, const Scope& scope,
                               const Locks& locks, double amount, uint64_t seed);

}  // namespace model
