#pragma once
// The seven pages, each one free function over the application.
#include <algorithm>
#include <optional>
#include <string_view>

#include "app/editor_app.hpp"

namespace app {

// Draws the page of app.tab.
void draw_page(EditorApp& app);
// Title at 20 and, where the page has a name area, its name field at 14.
void page_header(EditorApp& app, std::string_view title, std::optional<std::string_view> name_area);

void draw_program_page(EditorApp& app);
void draw_digital_page(EditorApp& app, int synth);  // 1 or 2
void draw_analog_page(EditorApp& app);
void draw_drums_page(EditorApp& app);
void draw_effects_page(EditorApp& app);
void draw_system_page(EditorApp& app);
void draw_library_page(EditorApp& app);
// The Explore panel, drawn at the right of the page while open: 420 wide, up
// to 600 in a wide window (three tenths of it), where its tiles' lines fit whole.
inline float explore_panel_width(float window_width) { return std::clamp(window_width * 0.3f, 420.0f, 600.0f); }
void draw_explore_panel(EditorApp& app);

}  // namespace app
