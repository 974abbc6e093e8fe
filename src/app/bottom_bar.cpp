// Placeholder until the bottom bar is built.
#include "app/panels.hpp"

namespace app {

void draw_bottom_panel(EditorApp&) {}

}  // namespace app
