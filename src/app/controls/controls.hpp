#pragma once
// The parameter controls: one control per parameter (knob, on/off switch,
// option buttons or choice list, chosen from the parameter's type and
// choices), the name field, the typed-entry window, and the one change path.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/editor_app.hpp"
#include "params/param_map.hpp"

namespace app {

enum class ControlKind { knob, toggle, options, choice_list };
// Which control param_control draws for a parameter (never called for "name").
ControlKind control_kind(const params::Param& param);
// Width estimate of that control, used by the layout of cards.
float control_width(const params::Param& param);

// Draws one control box at the cursor and applies the user's changes. The label
// defaults to the parameter's name. True when the value changed this frame.
bool param_control(EditorApp& app, std::string_view area_id, const params::Param& param, Rgb accent,
                   std::optional<std::string_view> label = std::nullopt);
// A knob's tooltip: name and value, the range in the value's own units, how
// to change it.
std::string knob_tooltip(const params::Param& param, std::optional<int32_t> value);

// The knob alone (raw effect slots use it directly).
bool knob(EditorApp& app, std::string_view area_id, const params::Param& param, Rgb accent, std::string_view label);
// The framed 12-character name editor of an area; `size` is the font size.
void name_field(EditorApp& app, std::string_view area_id, float size);
// The text a name field of the area shows (made or refreshed as needed).
NameBuffer& name_buffer(EditorApp& app, std::string_view area_id);
// The only way a control changes the unit: writes the value into the image and
// queues it for the unit, replacing a queued entry for the same address.
void set_param(EditorApp& app, std::string_view area_id, const params::Param& param, int32_t value);
// The open typed-entry window, once per frame after the pages.
void typed_entry_window(EditorApp& app);
// The raw value a typed text stands for: a choice label in any ASCII case, a
// note's name ("D#3", "Eb2") or number, or a number (pan: "L" for left; with a
// display range, in display units).
std::optional<int32_t> typed_value(const params::Param& param, std::string_view typed);
// Applies a typed text to a parameter (the window's commit). A text that leaves
// the value as it is (the text shown for it, or another for the same value)
// sends nothing.
void commit_typed_entry(EditorApp& app, const TypedEntry& entry);

// The knob's dial for a value: angles in radians, clockwise from the positive x
// axis with y pointing down. No value angle when the value is absent; no arc
// (0 points) when the value stands at the zero angle.
struct KnobGeometry {
    std::optional<double> value_angle;
    double zero_angle = 0.0;
    int arc_points = 0;
};
KnobGeometry knob_geometry(const params::Param& param, std::optional<int32_t> value);

// The entries of a choice list: raw value and label, leaving out raw values a
// non-empty `valid` list does not hold.
struct ChoiceEntry {
    int32_t raw;
    std::string label;
};
std::vector<ChoiceEntry> choice_entries(const params::Param& param);

}  // namespace app
