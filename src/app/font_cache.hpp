#pragma once
// The built font atlas kept on disk: rasterising every size of both faces
// takes about 90 ms of one core, reading it back a few. The cache is only a
// shortcut: whatever is wrong with it (missing, stale, cut short, damaged)
// means a fresh build, never a wrong glyph.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/style.hpp"

namespace app {

// $XDG_CACHE_HOME/Synthdesk/fonts.bin (else ~/.cache/Synthdesk/...); nothing
// when neither names a folder.
std::optional<std::filesystem::path> font_cache_path();

// The atlas's texture, metrics and glyphs with the editor's size tables, and
// `key`: what the atlas was made from (font files, scale, sizes). A cache
// whose key differs is stale.
std::vector<uint8_t> encode_fonts(const BuiltFonts& built, std::string_view key);
// Nothing unless the bytes are a whole, undamaged cache made for `key`.
std::optional<BuiltFonts> decode_fonts(const std::vector<uint8_t>& bytes, std::string_view key);

}  // namespace app
