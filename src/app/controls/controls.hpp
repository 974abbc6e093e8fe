#pragma once
// The parameter controls: one control per parameter (knob, on/off switch,
// option buttons or choice list, chosen from the parameter's type and
// choices), the name field, the typed-entry window, and the one change path.
#include <cstdint>
#include <optional>
#include <string_view>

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
// The knob alone (raw effect slots use it directly).
bool knob(EditorApp& app, std::string_view area_id, const params::Param& param, Rgb accent, std::string_view label);
// The framed 12-character name editor of an area; `size` is the font size.
void name_field(EditorApp& app, std::string_view area_id, float size);
// The only way a control changes the unit: writes the value into the image and
// queues it for the unit, replacing a queued entry for the same address.
void set_param(EditorApp& app, std::string_view area_id, const params::Param& param, int32_t value);
// The open typed-entry window, once per frame after the pages.
void typed_entry_window(EditorApp& app);
// Applies a typed text to a parameter (the window's commit).
void commit_typed_entry(EditorApp& app, const TypedEntry& entry);

}  // namespace app
