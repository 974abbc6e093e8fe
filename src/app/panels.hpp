#pragma once
// The top panel (maker row, top bar, tab bar) and the bottom bar.
#include "app/editor_app.hpp"

namespace app {

void draw_top_panel(EditorApp& app);
void draw_bottom_panel(EditorApp& app);

}  // namespace app
