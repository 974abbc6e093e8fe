#pragma once
// The editor's look: colours written as #RRGGBB, sizes in logical points, the
// two font faces at every size the window uses, and small drawing helpers
// shared by every panel and page.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

namespace app {

// An opaque colour, written like #RRGGBB: Rgb{0xE8382C}.
struct Rgb {
    uint32_t hex = 0;
    constexpr uint8_t r() const { return (hex >> 16) & 0xFF; }
    constexpr uint8_t g() const { return (hex >> 8) & 0xFF; }
    constexpr uint8_t b() const { return hex & 0xFF; }
    ImU32 u32() const { return IM_COL32(r(), g(), b(), 255); }
    ImVec4 vec4() const { return ImVec4(r() / 255.0f, g() / 255.0f, b() / 255.0f, 1.0f); }
    constexpr bool operator==(const Rgb&) const = default;
};

// Each channel moved `amount` of the way toward `target`, rounded half away from zero.
Rgb mix(Rgb colour, Rgb target, double amount);
// Each channel c -> round(c + (255 - c) * amount), at most 255 (hover brightening).
Rgb brighten(Rgb colour, double amount);

namespace colour {
inline constexpr Rgb text{0xF1EAD9};        // bright text
inline constexpr Rgb muted{0xA89C86};       // secondary text, plain status
inline constexpr Rgb faint{0x928879};       // notes, captions: 4.5 : 1 on a card, 5.3 : 1 on the page
inline constexpr Rgb amber{0xFFB23F};       // names
inline constexpr Rgb gold{0xE9C24A};
inline constexpr Rgb red{0xFF5C4D};
inline constexpr Rgb success{0x78D696};
inline constexpr Rgb error{0xFF7869};
inline constexpr Rgb outline{0x3E372C};
inline constexpr Rgb hover_fill{0x322C23};
inline constexpr Rgb idle_fill{0x1E1A14};
inline constexpr Rgb card_fill{0x26211A};
inline constexpr Rgb window_fill{0x1C1813};
inline constexpr Rgb page_fill{0x15120E};
inline constexpr Rgb name_fill{0x1D1206};
inline constexpr Rgb dark_text{0x1C1710};
inline constexpr Rgb program_accent{0xE8382C};
}  // namespace colour

enum class Face { proportional, monospace };

// The fonts at every size the window draws; a size not loaded falls back to the
// nearest loaded one of the same face.
struct Fonts {
    std::map<int, ImFont*> proportional;  // key: size x 10
    std::map<int, ImFont*> monospace;
    ImFont* body = nullptr;  // the body text size: the window's default font
    ImFont* get(Face face, float size) const;
};
// The key of a size in Fonts' maps: the size in points x 10, rounded.
int font_size_key(float size);

// The font files of both faces; empty when none.
struct FontFiles {
    std::string sans;
    std::string mono;
};
// The system's faces: on Linux fontconfig's "sans-serif" and "monospace";
// where it finds none, and on Windows and macOS, the bundled ones.
FontFiles find_font_files();
// DejaVu Sans and DejaVu Sans Mono from the fonts folder beside the program
// (Resources/fonts in a macOS bundle), each when it is there.
FontFiles bundled_font_files();

// An atlas of its own, built (rasterised and converted to the backend's
// pixel format) without an ImGui context: start-up builds it on a thread of
// its own while the window opens, then hands it to the context it creates.
struct BuiltFonts {
    std::unique_ptr<ImFontAtlas> atlas;
    Fonts fonts;
    bool from_cache = false;  // read back, not rasterised
};
// The dark style with the editor's colours, spacing and radii.
void apply_style(ImGuiStyle& style);

// Text helpers: draw at the cursor as one item.
void text(const Fonts& fonts, Face face, float size, Rgb colour, std::string_view text);
// Glyph by glyph with `spacing` extra points after each glyph.
void spaced_text(const Fonts& fonts, Face face, float size, Rgb colour, std::string_view text, float spacing);
// Width of a text at a size.
float text_width(const Fonts& fonts, Face face, float size, std::string_view text);

// Sizes of the style table.
namespace text_size {
inline constexpr float heading = 19.0f;
inline constexpr float body = 13.5f;
inline constexpr float small = 11.0f;
}  // namespace text_size

}  // namespace app
