#include "app/font_atlas.hpp"

#include <imgui_internal.h>

#include <sstream>

#include "app/font_cache.hpp"
#include "util/files.hpp"

namespace app {

namespace {

// Every size the window draws text at, in points.
constexpr float proportional_sizes[] = {10.0f, 10.5f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 13.5f,
                                        14.0f, 16.0f, 19.0f, 20.0f, 27.0f};
constexpr float monospace_sizes[] = {10.0f, 11.0f, 11.5f, 12.0f, 13.0f, 14.0f, 16.0f};

// Latin-1 and the few other signs the window writes: – — ‘ ’ “ ” • … ‹ › → −.
constexpr ImWchar glyph_ranges[] = {0x0020, 0x00FF, 0x2013, 0x2014, 0x2018, 0x201D, 0x2022, 0x2022, 0x2026, 0x2026,
                                    0x2039, 0x203A, 0x2190, 0x2193, 0x2212, 0x2212,
                                    // stars (favourites) and hearts (liked variations)
                                    0x2605, 0x2606, 0x2661, 0x2661, 0x2665, 0x2665, 0};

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
        out[font_size_key(sizes[i])] = font;
    }
}

}  // namespace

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

}  // namespace app
