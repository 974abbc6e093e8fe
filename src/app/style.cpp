#include "app/style.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>

#include "app/font_cache.hpp"
#include "util/files.hpp"
#include "util/program_folder.hpp"

namespace app {

namespace {

uint8_t round_channel(double v) {
    double r = std::round(v);  // halves away from zero
    return static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
}

// Every size the window draws text at, in points.
constexpr float proportional_sizes[] = {10.0f, 10.5f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 13.5f,
                                        14.0f, 16.0f, 19.0f, 20.0f, 27.0f};
constexpr float monospace_sizes[] = {10.0f, 11.0f, 11.5f, 12.0f, 13.0f, 14.0f, 16.0f};

// Latin-1 and the few other signs the window writes: – — ‘ ’ “ ” • … ‹ › → −.
constexpr ImWchar glyph_ranges[] = {0x0020, 0x00FF, 0x2013, 0x2014, 0x2018, 0x201D, 0x2022, 0x2022, 0x2026, 0x2026,
                                    0x2039, 0x203A, 0x2190, 0x2193, 0x2212, 0x2212,
                                    // stars (favourites) and hearts (liked variations)
                                    0x2605, 0x2606, 0x2661, 0x2661, 0x2665, 0x2665, 0};

int size_key(float size) { return static_cast<int>(std::lround(size * 10.0f)); }

ImFont* nearest(const std::map<int, ImFont*>& fonts, float size) {
    if (fonts.empty()) return ImGui::GetFont();
    int key = size_key(size);
    auto above = fonts.lower_bound(key);
    if (above == fonts.end()) return std::prev(above)->second;
    if (above->first == key || above == fonts.begin()) return above->second;
    auto below = std::prev(above);
    return (key - below->first) <= (above->first - key) ? below->second : above->second;
}

// The file is read once; every size shares its bytes, which the atlas frees
// with the first size.
void add_face(ImFontAtlas& atlas, std::map<int, ImFont*>& out, const std::string& file, const float* sizes,
              size_t count, float scale) {
    size_t file_size = 0;
    void* data = file.empty() ? nullptr : ImFileLoadToMemory(file.c_str(), "rb", &file_size, 0);
    for (size_t i = 0; i < count; ++i) {
        ImFont* font = nullptr;
        if (data) {
            ImFontConfig config;
            config.OversampleH = 2;
            config.OversampleV = 1;
            config.PixelSnapH = false;
            config.FontDataOwnedByAtlas = i == 0;
            font = atlas.AddFontFromMemoryTTF(data, int(file_size), sizes[i] * scale, &config, glyph_ranges);
        }
        if (!font) {
            ImFontConfig config;
            config.SizePixels = sizes[i] * scale;
            font = atlas.AddFontDefault(&config);
        }
        // Sizes stay in points: the atlas holds the glyphs at `scale` pixels per point.
        font->Scale = 1.0f / scale;
        out[size_key(sizes[i])] = font;
    }
}

}  // namespace

Rgb mix(Rgb c, Rgb t, double amount) {
    auto ch = [&](uint8_t a, uint8_t b) { return round_channel(a + (b - a) * amount); };
    return Rgb{(uint32_t(ch(c.r(), t.r())) << 16) | (uint32_t(ch(c.g(), t.g())) << 8) | ch(c.b(), t.b())};
}

Rgb brighten(Rgb c, double amount) { return mix(c, Rgb{0xFFFFFF}, amount); }

ImFont* Fonts::get(Face face, float size) const {
    return nearest(face == Face::monospace ? monospace : proportional, size);
}

FontFiles bundled_font_files() {
    FontFiles files;
    const auto folder = util::program_folder();
    if (!folder) return files;
    for (const auto& fonts : {*folder / "fonts", *folder / ".." / "Resources" / "fonts"}) {
        std::error_code error;
        if (files.sans.empty() && std::filesystem::is_regular_file(fonts / "DejaVuSans.ttf", error))
            files.sans = util::path_utf8(fonts / "DejaVuSans.ttf");
        if (files.mono.empty() && std::filesystem::is_regular_file(fonts / "DejaVuSansMono.ttf", error))
            files.mono = util::path_utf8(fonts / "DejaVuSansMono.ttf");
    }
    return files;
}

Fonts add_fonts(ImFontAtlas& atlas, float scale) { return add_fonts(atlas, scale, find_font_files()); }

Fonts add_fonts(ImFontAtlas& atlas, float scale, const FontFiles& files) {
    if (!(scale > 0.0f)) scale = 1.0f;
    Fonts fonts;
    atlas.Clear();
    // The texture as tall as the glyphs need, not the next power of two:
    // less to convert and upload before the first frame.
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    // The body size first: it is the atlas's default font.
    float body = text_size::body;
    add_face(atlas, fonts.proportional, files.sans, &body, 1, scale);
    add_face(atlas, fonts.proportional, files.sans, proportional_sizes, std::size(proportional_sizes), scale);
    add_face(atlas, fonts.monospace, files.mono, monospace_sizes, std::size(monospace_sizes), scale);
    fonts.body = fonts.get(Face::proportional, body);
    return fonts;
}

std::string font_cache_key(const FontFiles& files, float scale) {
    std::ostringstream key;
    key << "imgui " << IMGUI_VERSION_NUM << "; scale " << scale << "; oversample 2x1";
    for (const std::string& file : {files.sans, files.mono}) {
        // A font file replaced by an update has another size or time.
        std::error_code error;
        const auto size = file.empty() ? 0 : std::filesystem::file_size(util::utf8_path(file), error);
        const auto time = file.empty() ? std::filesystem::file_time_type{}
                                       : std::filesystem::last_write_time(util::utf8_path(file), error);
        key << "; file " << file << ' ' << size << ' ' << time.time_since_epoch().count();
    }
    key << "; sizes " << text_size::body;
    for (float size : proportional_sizes) key << ' ' << size;
    key << " |";
    for (float size : monospace_sizes) key << ' ' << size;
    key << "; glyphs";
    for (ImWchar c : glyph_ranges) key << ' ' << c;
    return key.str();
}

Fonts load_fonts(float scale) {
    ImGuiIO& io = ImGui::GetIO();
    Fonts fonts = add_fonts(*io.Fonts, scale);
    io.FontDefault = fonts.body;
    return fonts;
}

BuiltFonts build_fonts(float scale, const std::optional<std::filesystem::path>& cache) {
    if (!(scale > 0.0f)) scale = 1.0f;
    const FontFiles files = find_font_files();
    const std::string key = font_cache_key(files, scale);
    if (cache) {
        if (auto bytes = util::read_file(*cache).bytes) {
            if (auto cached = decode_fonts(*bytes, key)) {
                cached->from_cache = true;
                return std::move(*cached);
            }
        }
    }
    BuiltFonts built;
    built.atlas = std::make_unique<ImFontAtlas>();
    built.fonts = add_fonts(*built.atlas, scale, files);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    built.atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    if (cache) {
        // Only a shortcut for the next start: a cache that cannot be written is left out.
        std::error_code error;
        std::filesystem::create_directories(cache->parent_path(), error);
        (void)util::write_file_atomic(*cache, encode_fonts(built, key));
    }
    return built;
}

void apply_style(ImGuiStyle& style) {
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
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

float text_width(const Fonts& fonts, Face face, float size, std::string_view s) {
    ImFont* font = fonts.get(face, size);
    return font->CalcTextSizeA(font->FontSize * font->Scale, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
}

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
        if (n <= 0) break;
        draw->AddText(font, px, ImVec2(x, pos.y), colour.u32(), p, p + n);
        x += font->CalcTextSizeA(px, FLT_MAX, 0.0f, p, p + n).x + spacing;
        p += n;
    }
    float width = std::max(0.0f, x - pos.x - (s.empty() ? 0.0f : spacing));
    ImGui::Dummy(ImVec2(width, px));
}

}  // namespace app
