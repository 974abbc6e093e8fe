#pragma once
// Drawing pieces shared by the pages: vertical space, a framed card with its
// title bar, the rounded tab-like buttons, notes and parameter lists.
#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/block_panel.hpp"
#include "app/editor_app.hpp"

namespace app {

// Exactly `points` between the previous item and the next.
void space(float points);

// Called after the section it names: while the section, which starts at
// `section_top` (the screen y recorded before drawing it), is scrolled above
// the page's top edge, a bar pinned to that edge says whose cards these are
// ("Digital 1 · Partial 2"). It lies over the page and takes the pointer
// there, so nothing under it is edited by a click; recorded as "pinned".
void pinned_header(EditorApp& app, float section_top, const std::string& label, Rgb accent);

// Cards in a row stand this far apart, across and down.
inline constexpr float card_gap = 12.0f;
// Controls in a card's rows.
inline constexpr float control_gap_x = 6.0f;
inline constexpr float control_gap_y = 8.0f;

// A card's frame around content `content_width` wide takes this much more.
inline constexpr float card_frame_extra = 26.0f;

// A group card: title bar, 4 points of space, then the body; recorded as
// "card:" + title.
template <class Body>
void card(EditorApp& app, std::string_view title, Rgb accent, float content_width, Body body) {
    begin_card(content_width);
    card_title_bar(app, title, accent);
    space(4.0f);
    body();
    end_card();
    app.probe("card:" + std::string(title));
}

// A rounded button: dark text on the accent when selected, bright text on the
// card fill otherwise. True when clicked.
bool pill_button(const std::string& label, bool selected, Rgb accent, ImVec2 min_size);

// A note at size 12 in the faint colour, wrapped at `wrap_width`.
void note(const EditorApp& app, std::string_view text, float wrap_width);

// The filter that leaves nothing out.
inline bool show_all(const params::Param&) { return false; }

// The block's parameters in order, without its "name" parameters.
std::vector<const params::Param*> block_params(const params::ParamMap& map, std::string_view block_key);

}  // namespace app
