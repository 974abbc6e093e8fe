#pragma once
// The font atlas: both faces at every size the window draws, rasterised for
// the monitor's scale, read from the cache on disk when it was made from the
// same files (app/font_cache.hpp keeps it).
#include <filesystem>
#include <optional>
#include <string>

#include "app/style.hpp"

namespace app {

// Replaces what `atlas` holds with both faces at every size, rasterised at
// `scale` pixels per point (the monitor's content scale); the sizes stay in
// points. ImGui's own font stands in for a face with no file. Builds nothing.
Fonts add_fonts(ImFontAtlas& atlas, float scale, const FontFiles& files);
// The same with the system's faces.
Fonts add_fonts(ImFontAtlas& atlas, float scale);
// add_fonts into the current context's atlas, whose default font becomes the
// body size; the backend builds the atlas.
Fonts load_fonts(float scale);

// With a cache file: read from it when it was made from the same files,
// scale and sizes; otherwise built and written there for the next start.
BuiltFonts build_fonts(float scale, const std::optional<std::filesystem::path>& cache = std::nullopt);
// What an atlas is made from, as text: the font files (path, size, time),
// the scale, the sizes and the glyph ranges.
std::string font_cache_key(const FontFiles& files, float scale);

}  // namespace app
