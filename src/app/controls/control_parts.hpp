#pragma once
#include <vector>
// Pieces shared by the parameter controls: their common colours and sizes, the
// label with its "?" mark, the control's ID scope and its probe key, and the
// column that switches, option buttons and choice lists stand in.
#include <imgui.h>

#include <string>
#include <string_view>

#include "app/editor_app.hpp"
#include "params/param_map.hpp"

namespace app::controls {

inline constexpr float box_width = 68.0f;
inline constexpr float box_height = 92.0f;
inline constexpr float column_min_height = 58.0f;
inline constexpr float column_top_space = 14.0f;
inline constexpr float small_label_size = 10.5f;
inline constexpr float list_column_width = 146.0f;
inline constexpr float list_width = 138.0f;
inline constexpr float option_button_gap = 2.0f;
inline constexpr float option_text_size = 11.0f;
// Width of one option button per byte of its label, and around the label.
inline constexpr float option_per_byte = 7.6f;
inline constexpr float option_padding = 24.0f;
inline constexpr float option_column_padding = 6.0f;
// A row of option buttons: 6 + the sum over the labels of (bytes x 7.6 + 24).
float option_row_width(const params::Param& param);

// The shown label: the given one or the parameter's name, with " ?" for names
// guessed from the presets when `mark_guess`.
std::string label_of(const params::Param& param, std::optional<std::string_view> label, bool mark_guess);

// "d1p0:12": the key a control records its rectangle under.
std::string probe_key(std::string_view area_id, const params::Param& param);

// Keeps equal labels on one page apart: the area id and the offset scope the
// IDs of everything a control draws.
struct ControlScope {
    ControlScope(std::string_view area_id, const params::Param& param);
    ~ControlScope();
    ControlScope(const ControlScope&) = delete;
    ControlScope& operator=(const ControlScope&) = delete;
};

// A column of a fixed width and a minimum height: 14 points of space, then the
// caller's contents, left-aligned. end_column makes the box one item at least
// `width` x `min_height`.
ImVec2 begin_column();
void end_column(ImVec2 start, float width, float min_height);

// A label that fits a control's box: the face at `size` when the text fits
// `room`, else one point smaller, cut with "…" when still too wide (the
// tooltip, where there is one, names the parameter in full). Sets `font`.
std::string fitted_label(const Fonts& fonts, Face face, float size, const std::string& text, float room, ImFont*& font);

// A label in at most two lines that fit `room`: one line at `size` or one
// point smaller when it fits so, else wrapped at a space onto two lines (at
// `size`, else one point smaller), the second cut with "…" only when even that
// is too wide. Sets `font`.
std::vector<std::string> label_lines(const Fonts& fonts, Face face, float size, const std::string& text, float room,
                                     ImFont*& font);

// A label of the small muted kind used above switches, buttons and lists.
void small_label(const EditorApp& app, std::string_view text);

bool toggle_switch(EditorApp& app, std::string_view area_id, const params::Param& param, std::string_view label);
bool option_buttons(EditorApp& app, std::string_view area_id, const params::Param& param, Rgb accent,
                    std::string_view label);
bool choice_list(EditorApp& app, std::string_view area_id, const params::Param& param, std::string_view label);

}  // namespace app::controls
