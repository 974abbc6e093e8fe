#pragma once
// Where the window was and how large, kept beside the editor's settings so the
// next start opens it there. A stored value that is not four whole numbers of
// a size the window can take is left out (the window opens as on a first start).
#include <optional>
#include <string>

namespace app {

inline constexpr const char* window_geometry_key = "window.geometry";

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowGeometry&) const = default;
};

// "120 80 1360 880": position, then size, in screen coordinates.
std::string geometry_text(const WindowGeometry& geometry);
// Nothing for text that is not such four numbers, a size under `minimum_*` or
// beyond any screen, or a position far off every screen.
std::optional<WindowGeometry> parse_geometry(const std::string& text, int minimum_width, int minimum_height);

}  // namespace app
