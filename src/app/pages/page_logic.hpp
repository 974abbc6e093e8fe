#pragma once
// What the pages compute before drawing: card widths, labels, the parameters a
// page leaves out, drum key captions and note names, the drum groups, and what
// an effect card shows. No drawing here.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "params/param_map.hpp"
#include "params/program_image.hpp"

namespace app {

// Content width of each of the four part cards for a page of width `w`.
float part_card_width(float w);
// Content width of each of the four effect cards for a page of width `w`.
float effect_card_width(float w);

// Mixer row label: " Send Level" -> " send", then "Mute Switch" -> "Mute".
std::string mixer_label(std::string_view name);
// Zone row label: "Arp" for the arpeggio switch, "Zone Oct" for the rest.
std::string zone_label(std::string_view name);
// Arpeggio card label: the name without "Arpeggio ".
std::string arpeggio_label(std::string_view name);

// Names shown by a part card's mixer row and second row, in order.
inline constexpr std::array<std::string_view, 6> mixer_names = {
    "Switch", "Level", "Pan", "Delay Send Level", "Reverb Send Level", "Mute Switch"};
inline constexpr std::array<std::string_view, 6> part_row_names = {
    "Output Assign", "Mono/Poly", "Octave Shift", "Coarse Tune", "Fine Tune", "Channel"};
// The parameters of block "part" that the part cards show (the first of each
// name), left out of the folded part settings.
std::vector<const params::Param*> hidden_part_params(const params::ParamMap& map);
bool is_hidden(const std::vector<const params::Param*>& hidden, const params::Param& param);

// The Digital pages' common panel leaves out "Partial… Switch" and "Partial… Select".
bool is_partial_switch_or_select(const params::Param& param);
// "Partial1 Switch" ... "Partial3 Switch" for partial 0-2.
std::string partial_switch_name(unsigned partial);

// Drum keys: index 0-36 plays note index + 36 and lives in area "dk" + index.
inline constexpr unsigned drum_key_count = 37;
inline constexpr unsigned first_drum_note = 36;
std::string drum_key_area(unsigned index);
// "Key 46 · A#2".
std::string drum_key_header(unsigned note);
// "C2 · 36".
std::string drum_key_label(unsigned note);

struct KeyCaption {
    std::string text;
    bool lit = false;  // any of the key's waves switched on
};
// The key's name, or the first switched-on wave's number, or "Wave —", "off";
// "—" while the area has not been read.
KeyCaption drum_key_caption(const params::ProgramImage& image, const params::ParamMap& map,
                            std::string_view area_id);

// Distinct groups of block "drumPartial" in order of first appearance.
std::vector<std::string> drum_groups(const params::ParamMap& map);

// The four effect cards.
struct EffectCard {
    const char* key;  // block key and area id
    const char* title;
};
inline constexpr unsigned effect_card_count = 4;
const EffectCard& effect_card(unsigned index);
// Number of raw slots of an effect block (32 or 24).
size_t slot_count(const params::ParamMap& map, std::string_view effect_key);
// "Hide the 32 raw slots" or "All 32 parameter slots".
std::string raw_slot_button_text(bool shown, size_t count);
// The label each slot of a card shows: its own name, or, when a control of the
// card's block has that name too (a type's "Level" beside the effect's own
// Level), the name of the effect's type before it ("Distortion Level"; the
// card's title for an effect whose slots do not depend on a type).
std::vector<std::string> slot_labels(const params::ParamMap& map, const params::ProgramImage& image,
                                     unsigned card, const std::vector<params::Slot>& slots);
// Whether a part plays: its Switch and Mute Switch as read (unknown before).
enum class PartState { unknown, on, muted, off };
PartState part_state(const params::ParamMap& map, const params::ProgramImage& image, unsigned part);
// "Digital 1 is on", "... is muted", "... is switched off"; empty when unknown.
std::string part_state_text(const char* part_label, PartState state);

// The line shown instead of the slots when the effect has no slot list.
std::string no_slots_note(const params::ParamMap& map, const params::ProgramImage& image,
                          std::string_view effect_key);

}  // namespace app
