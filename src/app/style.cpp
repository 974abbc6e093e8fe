/*
 * Turns the editor's palette and point sizes into ImGui style values and drawn text. Drawing and
 * measuring both pick their font through Fonts::get with the same face and size, so a width from
 * text_width matches what text then draws. The lookup goes by font_size_key, so whoever fills the
 * maps in Fonts must key them with it too. The drawing helpers need a current ImGui window, while
 * apply_style only writes to the style it is handed.
 */
#include "app/style.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>

#include "util/files.hpp"
#include "util/program_folder.hpp"

namespace app {

namespace {

// The clamp comes before the cast because converting an out-of-range double to uint8_t is
// undefined; an amount outside 0 to 1 in mix can produce one.
uint8_t round_channel(double v) {
    double r = std::round(v);  // halves away from zero
    return static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
}

// With 110, 135 and 190 loaded, size 16 gives key 160: lower_bound finds 190, the entry before it
// is 135, and 25 away beats 30, so 135 is used. On a tie the smaller size wins. An empty map falls
// back to ImGui's current font, which needs a live context.
ImFont* nearest(const std::map<int, ImFont*>& fonts, float size) {
    if (fonts.empty()) return ImGui::GetFont();
    int key = font_size_key(size);
    auto above = fonts.lower_bound(key);
    // Larger than anything loaded: the biggest size serves. The map is known not to be empty here,
    // so std::prev is valid.
    if (above == fonts.end()) return std::prev(above)->second;
    if (above->first == key || above == fonts.begin()) return above->second;
    auto below = std::prev(above);
    return (key - below->first) <= (above->first - key) ? below->second : above->second;
}

}  // namespace

Rgb mix(Rgb c, Rgb t, double amount) {
    // The difference b - a is computed as int, so it can be negative and a channel can move down
    // as well as up.
    auto ch = [&](uint8_t a, uint8_t b) { return round_channel(a + (b - a) * amount); };
    return Rgb{(uint32_t(ch(c.r(), t.r())) << 16) | (uint32_t(ch(c.g(), t.g())) << 8) | ch(c.b(), t.b())};
}

// For example, 0xE9C24A by 0.2 becomes 0xEDCE6E: red goes from 233 to 233 + 22 * 0.2 = 237.4,
// rounded to 237.
Rgb brighten(Rgb c, double amount) { return mix(c, Rgb{0xFFFFFF}, amount); }

ImFont* Fonts::get(Face face, float size) const {
    return nearest(face == Face::monospace ? monospace : proportional, size);
}

FontFiles bundled_font_files() {
    FontFiles files;
    const auto folder = util::program_folder();
    if (!folder) return files;
    // The first folder that has a face wins, and each face is looked up separately, so the two may
    // come from different folders.
    for (const auto& fonts : {*folder / "fonts", *folder / ".." / "Resources" / "fonts"}) {
        // With an error code, a missing or unreadable folder counts as no file instead of
        // throwing.
        std::error_code error;
        if (files.sans.empty() && std::filesystem::is_regular_file(fonts / "DejaVuSans.ttf", error))
            files.sans = util::path_utf8(fonts / "DejaVuSans.ttf");
        if (files.mono.empty() && std::filesystem::is_regular_file(fonts / "DejaVuSansMono.ttf", error))
            files.mono = util::path_utf8(fonts / "DejaVuSansMono.ttf");
    }
    return files;
}

// Whole tenths of a point make exact lookups possible despite float noise: 13.5 becomes 135.
int font_size_key(float size) { return static_cast<int>(std::lround(size * 10.0f)); }

void apply_style(ImGuiStyle& style) {
    // Fills the whole colour table first, so slots not set below keep ImGui's dark defaults;
    // called later, it would overwrite the editor's colours.
    ImGui::StyleColorsDark(&style);
    ImVec4* c = style.Colors;
    auto set = [&](ImGuiCol slot, Rgb colour) { c[slot] = colour.vec4(); };

    // Non-interactive widgets.
    set(ImGuiCol_Border, colour::outline);
    set(ImGuiCol_TextDisabled, colour::muted);
    set(ImGuiCol_Text, colour::text);
    // Inactive, hovered, active.
    for (auto [idle, hovered, active] : {std::tuple{ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive},
                                         std::tuple{ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive},
                                         std::tuple{ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive}}) {
        set(idle, Rgb{0x26211A});
        set(hovered, Rgb{0x322C23});
        set(active, Rgb{0x6A592B});
    }
    // The grab stands behind the slider's value text: a muted gold keeps it readable.
    set(ImGuiCol_SliderGrab, Rgb{0x78652C});
    set(ImGuiCol_SliderGrabActive, Rgb{0xA58A3E});
    set(ImGuiCol_CheckMark, colour::gold);
    set(ImGuiCol_TextSelectedBg, Rgb{0x78652C});
    set(ImGuiCol_NavHighlight, colour::gold);
    set(ImGuiCol_WindowBg, colour::window_fill);
    set(ImGuiCol_ChildBg, colour::window_fill);
    set(ImGuiCol_PopupBg, colour::window_fill);
    set(ImGuiCol_MenuBarBg, colour::window_fill);
    set(ImGuiCol_TitleBg, colour::window_fill);
    set(ImGuiCol_TitleBgActive, Rgb{0x322C23});
    set(ImGuiCol_TitleBgCollapsed, colour::window_fill);
    set(ImGuiCol_Separator, colour::outline);
    set(ImGuiCol_SeparatorHovered, Rgb{0xA58A3E});
    set(ImGuiCol_SeparatorActive, colour::gold);
    set(ImGuiCol_ScrollbarBg, Rgb{0x15120E});
    set(ImGuiCol_ScrollbarGrab, Rgb{0x3E372C});
    set(ImGuiCol_ScrollbarGrabHovered, Rgb{0x504634});
    set(ImGuiCol_ScrollbarGrabActive, Rgb{0x6A592B});
    set(ImGuiCol_TableRowBgAlt, colour::card_fill);
    set(ImGuiCol_ResizeGrip, colour::outline);
    set(ImGuiCol_ResizeGripHovered, Rgb{0xA58A3E});
    set(ImGuiCol_ResizeGripActive, colour::gold);
    set(ImGuiCol_Tab, colour::idle_fill);
    set(ImGuiCol_TabHovered, colour::hover_fill);
    set(ImGuiCol_TabActive, Rgb{0x6A592B});
    set(ImGuiCol_ModalWindowDimBg, Rgb{0x100D0A});
    // Must follow the set above, which writes an alpha of 1; otherwise the dimming would hide the
    // window behind a modal completely.
    c[ImGuiCol_ModalWindowDimBg].w = 0.6f;
    set(ImGuiCol_DragDropTarget, colour::gold);

    style.FrameBorderSize = 1.0f;
    style.WindowBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
    style.FrameRounding = 8.0f;
    style.GrabRounding = 8.0f;
    style.PopupRounding = 8.0f;
    style.ScrollbarRounding = 8.0f;
    style.ChildRounding = 8.0f;
    style.TabRounding = 8.0f;
    style.WindowRounding = 12.0f;
    style.ItemSpacing = ImVec2(8.0f, 6.0f);
    style.ItemInnerSpacing = ImVec2(6.0f, 6.0f);
    // Button padding 11 x 5; with the 13.5-point body font that gives the
    // interactive height of 26 points.
    style.FramePadding = ImVec2(11.0f, std::max(0.0f, (26.0f - text_size::body) / 2.0f - 1.0f));
    style.WindowPadding = ImVec2(12.0f, 12.0f);
}

void text(const Fonts& fonts, Face face, float size, Rgb colour, std::string_view s) {
    ImGui::PushFont(fonts.get(face, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour.vec4());
    // Passing the end pointer means the view needs no terminating zero, and a percent sign is
    // drawn as it stands.
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

float text_width(const Fonts& fonts, Face face, float size, std::string_view s) {
    ImFont* font = fonts.get(face, size);
    // FLT_MAX and 0 turn off the width limit and wrapping, so only line breaks in the text itself
    // split it.
    return font->CalcTextSizeA(font->FontSize * font->Scale, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
}

// Glyphs go straight to the draw list, which does not move the layout cursor; the Dummy at the end
// claims their space, so SameLine and hover tests see one item.
void spaced_text(const Fonts& fonts, Face face, float size, Rgb colour, std::string_view s, float spacing) {
    ImFont* font = fonts.get(face, size);
    float px = font->FontSize * font->Scale;
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    float x = pos.x;
    const char* p = s.data();
    const char* end = s.data() + s.size();
    while (p < end) {
        unsigned int c = 0;
        int n = ImTextCharFromUtf8(&c, p, end);
        // Without this stop, a decode that consumes nothing would loop forever.
        if (n <= 0) break;
        draw->AddText(font, px, ImVec2(x, pos.y), colour.u32(), p, p + n);
        x += font->CalcTextSizeA(px, FLT_MAX, 0.0f, p, p + n).x + spacing;
        p += n;
    }
    // The gap after the last glyph is not counted: three glyphs 6 wide with spacing 2 advance x by
    // 24, and the item is 22 wide. Negative spacing cannot push the width below zero.
    float width = std::max(0.0f, x - pos.x - (s.empty() ? 0.0f : spacing));
    ImGui::Dummy(ImVec2(width, px));
}

}  // namespace app
