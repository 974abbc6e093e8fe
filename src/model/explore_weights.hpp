#pragma once
// What a variation moves, and how far, by what a parameter does to the sound.
// The tables below are the whole of it: a musician who wants variations to
// reach for other things changes a number here, nowhere else.
//
// A variation moves each parameter of the scope with the chance its role gives
// at the amount, by up to the role's reach. The roles that shape the sound
// (oscillators, filters, amps, envelopes, LFOs, modulation, drum key partials,
// the effects' own values) move first; how the sound is played and mixed
// moves a little from medium on; switches, choices, the arpeggio, zones, the
// vocal effect and routing only at wild; the piece itself (its tempo, the
// parts' Scale Tune and Fine Tune, the levels of whole parts) never.
#include <array>
#include <cstddef>
#include <string_view>

#include "params/param_map.hpp"

namespace model {

// How far variations and breeding stray.
//   none:   nothing changes;
//   small:  a few of the parameters that shape the sound move a little;
//   medium: a recognisable relative: more of them, further, and a little of
//           how it is played and mixed;
//   wild:   anything allowed may move, choices and switches among them.
// Levels that are up stay at a quarter of their value or more.
enum class Amount { none, small, medium, wild };

// What a parameter does, as a musician sorts it.
enum class Role {
    // Shape the sound.
    oscillator,
    filter,
    amp,
    envelope,
    lfo,
    modulation,
    drum_key,
    effect,
    // How it is played and mixed.
    voice,     // portamento, mono, bend range, octave
    part_mix,  // a part's pan and effect sends
    // Only at wild.
    choice,      // switches and lists: a wave shape, a filter mode, an LFO shape
    arpeggio,
    zone,
    vocal,       // the vocal effect and its settings
    routing,     // output assigns, receive switches, velocity ranges, mute groups
    part_pitch,  // a whole part's coarse tune and octave
    // Never.
    piece,  // the program's tempo, the parts' Scale Tune and Fine Tune, the levels of whole parts, the tone category
};

// One role at one amount: of a thousand of its parameters, how many move
// (a choice: takes another entry), and how far a number moves at most, in
// thousandths of its range.
struct Move {
    unsigned chance = 0;
    unsigned reach = 0;
};

struct RoleWeights {
    Role role;
    std::string_view name;
    bool shapes_sound;
    Move small, medium, wild;
};

inline constexpr std::array<RoleWeights, 17> role_weights = {{
    //  role               name                   shapes   small       medium      wild
    {Role::oscillator,  "Oscillators",             true,  {25, 40},   {90, 120},  {400, 400}},
    {Role::filter,      "Filters",                 true,  {50, 50},   {160, 150}, {500, 400}},
    {Role::amp,         "Amps",                    true,  {30, 40},   {100, 120}, {400, 400}},
    {Role::envelope,    "Envelopes",               true,  {40, 50},   {140, 150}, {500, 400}},
    {Role::lfo,         "LFOs",                    true,  {30, 50},   {120, 150}, {450, 400}},
    {Role::modulation,  "Modulation",              true,  {20, 40},   {80, 120},  {400, 400}},
    {Role::drum_key,    "Drum key partials",       true,  {40, 40},   {80, 120},  {400, 400}},
    {Role::effect,      "Effects",                 true,  {50, 50},   {150, 150}, {450, 400}},
    {Role::voice,       "Voice",                   false, {0, 0},     {20, 60},   {200, 300}},
    {Role::part_mix,    "Part pan and sends",      false, {0, 0},     {30, 60},   {250, 300}},
    {Role::choice,      "Switches and choices",    false, {0, 0},     {0, 0},     {150, 0}},
    {Role::arpeggio,    "Arpeggio",                false, {0, 0},     {0, 0},     {100, 200}},
    {Role::zone,        "Zones",                   false, {0, 0},     {0, 0},     {100, 200}},
    {Role::vocal,       "Vocal effect",            false, {0, 0},     {0, 0},     {100, 200}},
    {Role::routing,     "Routing",                 false, {0, 0},     {0, 0},     {50, 200}},
    {Role::part_pitch,  "Part tuning",             false, {0, 0},     {0, 0},     {50, 100}},
    {Role::piece,       "Tempo, scale and levels", false, {0, 0},     {0, 0},     {0, 0}},
}};

// The drum kit in a variation of more than the drums: its character moves,
// not each of its 37 keys. A few keys (those that sound) change pitch, decay
// and filter together: the kit as a whole goes one way (lower, shorter,
// darker or the other), each key a little of its own way besides.
struct KitMove {
    unsigned keys = 0;        // how many keys
    unsigned semitones = 0;   // pitch: at most this far
    unsigned decay = 0;       // amp envelope decay times: thousandths of their range
    unsigned filter = 0;      // cutoff: thousandths of its range
};
// In the scope of all the drums, how many keys a variation touches (each of
// their parameters then as the drum key partials' weights say); a scope of
// one key touches that key.
struct DrumsMove {
    unsigned keys = 0;
};

struct KitWeights {
    KitMove in_program;
    DrumsMove in_drums;
};

inline constexpr std::array<KitWeights, 3> kit_weights = {{
    //  in a program: keys  semitones  decay  filter     the drums: keys
    {{1, 1, 50, 50},                                     {3}},   // small
    {{3, 2, 120, 120},                                   {8}},   // medium
    {{6, 5, 300, 300},                                   {37}},  // wild
}};

// What a drum key's parameter is to the kit's character.
enum class KitCharacter { none, pitch, decay, filter };
KitCharacter kit_character(std::string_view block_key, const params::Param& param);

// The role of a parameter of the block (an effect slot when `slot`).
Role role_of(std::string_view block_key, const params::Param& param, bool slot);

const RoleWeights& weights_of(Role role);
// What the role does at the amount (none: nothing).
Move move_of(Role role, Amount amount);
// Of the kit at the amount; nothing moves at none.
KitWeights kit_of(Amount amount);

}  // namespace model
