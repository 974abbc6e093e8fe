/*
 * Turns a window's position and size into one line of text and reads such a line back. The reader
 * takes the four numbers in the order the writer puts them and then checks their ranges, so the
 * caller gets a complete geometry or nothing.
 */
#include "app/window_geometry.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace app {

namespace {

// Far beyond any screen: a value past these is damage, not a window.
constexpr int largest_side = 16384;
constexpr int farthest = 32768;

std::optional<int> take_number(std::string_view& text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes a minus sign but no plus, and a number too large for int is an error
    // instead of wrapping.
    if (error != std::errc() || end == text.data()) return std::nullopt;
    text.remove_prefix(size_t(end - text.data()));
    return value;
}

}  // namespace

std::string geometry_text(const WindowGeometry& g) {
    return std::to_string(g.x) + " " + std::to_string(g.y) + " " + std::to_string(g.width) + " " +
           std::to_string(g.height);
}

std::optional<WindowGeometry> parse_geometry(const std::string& text, int minimum_width, int minimum_height) {
    std::string_view rest = text;
    WindowGeometry g;
    for (int* field : {&g.x, &g.y, &g.width, &g.height}) {
        const auto value = take_number(rest);
        if (!value) return std::nullopt;
        *field = *value;
    }
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // Text after the fourth number rejects everything: "120 80 1360 880px" stops here at "px".
    if (!rest.empty()) return std::nullopt;
    if (g.width < minimum_width || g.height < minimum_height || g.width > largest_side || g.height > largest_side)
        return std::nullopt;
    if (std::abs(g.x) > farthest || std::abs(g.y) > farthest) return std::nullopt;
    return g;
}

}  // namespace app
