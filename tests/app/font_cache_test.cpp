// The font atlas kept on disk: what comes back draws exactly what a fresh
// build draws, and anything stale or damaged means a fresh build.
#include "app/font_atlas.hpp"
#include "app/font_cache.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "util/files.hpp"

namespace fs = std::filesystem;

namespace {

// Copies the pixels out, since the pointer ImGui hands back belongs to the atlas. One byte per
// pixel, so width times height bytes; the widening to size_t comes before the multiplication.
std::vector<uint8_t> alpha8(ImFontAtlas& atlas) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
    return std::vector<uint8_t>(pixels, pixels + size_t(w) * size_t(h));
}

// Four bytes per pixel here. ImGui derives this form from the atlas's stored texture, so comparing
// it as well checks the data a renderer would upload.
std::vector<uint8_t> rgba32(ImFontAtlas& atlas) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
    return std::vector<uint8_t>(pixels, pixels + size_t(w) * size_t(h) * 4);
}

// Two atlases never share font pointers, so a font is identified by its position in its own atlas.
// A pointer the atlas does not hold, null included, gives -1.
int index_of(const ImFontAtlas& atlas, const ImFont* font) {
    for (int i = 0; i < atlas.Fonts.Size; ++i)
        if (atlas.Fonts[i] == font) return i;
    return -1;
}

// Turns one face's size-to-font map into size-to-position, which makes the maps of two separate
// atlases comparable with ==.
std::map<int, int> indices(const ImFontAtlas& atlas, const std::map<int, ImFont*>& faces) {
    std::map<int, int> out;
    for (const auto& [size, font] : faces) out[size] = index_of(atlas, font);
    return out;
}

// Everything drawing text reads: texture, UVs, metrics, glyphs, lookups, and
// which font each face and size is.
void expect_same(const app::BuiltFonts& a, const app::BuiltFonts& b) {
    ImFontAtlas& x = *a.atlas;
    ImFontAtlas& y = *b.atlas;
    EXPECT_EQ(alpha8(x), alpha8(y));
    EXPECT_EQ(rgba32(x), rgba32(y));
    EXPECT_EQ(x.TexWidth, y.TexWidth);
    EXPECT_EQ(x.TexHeight, y.TexHeight);
    EXPECT_EQ(x.Flags, y.Flags);
    // Compared as raw bytes: the UVs must be bit for bit the same, not merely close.
    EXPECT_EQ(std::memcmp(&x.TexUvWhitePixel, &y.TexUvWhitePixel, sizeof(ImVec2)), 0);
    EXPECT_EQ(std::memcmp(x.TexUvLines, y.TexUvLines, sizeof x.TexUvLines), 0);
    EXPECT_TRUE(y.IsBuilt());
    // Must stop here on a mismatch: the loop runs to x's count and indexes y with it. The ASSERT
    // leaves only this function; the calling test carries on.
    ASSERT_EQ(x.Fonts.Size, y.Fonts.Size);
    for (int i = 0; i < x.Fonts.Size; ++i) {
        SCOPED_TRACE("font " + std::to_string(i));
        const ImFont& f = *x.Fonts[i];
        const ImFont& g = *y.Fonts[i];
        EXPECT_EQ(f.FontSize, g.FontSize);
        EXPECT_EQ(f.Scale, g.Scale);
        EXPECT_EQ(f.Ascent, g.Ascent);
        EXPECT_EQ(f.Descent, g.Descent);
        EXPECT_EQ(f.FallbackChar, g.FallbackChar);
        EXPECT_EQ(f.EllipsisChar, g.EllipsisChar);
        EXPECT_EQ(f.FallbackAdvanceX, g.FallbackAdvanceX);
        // The sizes must agree before the memcmp below, which reads f's count of glyphs from both
        // arrays. The same holds for the lookup table after it.
        ASSERT_EQ(f.Glyphs.Size, g.Glyphs.Size);
        EXPECT_EQ(std::memcmp(f.Glyphs.Data, g.Glyphs.Data, sizeof(ImFontGlyph) * size_t(f.Glyphs.Size)), 0);
        ASSERT_EQ(f.IndexLookup.Size, g.IndexLookup.Size);
        EXPECT_EQ(std::memcmp(f.IndexLookup.Data, g.IndexLookup.Data, sizeof(ImWchar) * size_t(f.IndexLookup.Size)), 0);
        // Plain ASCII, then characters beyond ASCII, then a lone tab. With a wrap width of 120,
        // the measured size depends on advances and line breaks, so it exercises the lookups as
        // text layout does.
        for (const char* text : {"Cutoff Env Depth", "E01 Ãcid Bass – 127 …", "\t"}) {
            const ImVec2 s = f.CalcTextSizeA(f.FontSize, 400.0f, 120.0f, text);
            const ImVec2 t = g.CalcTextSizeA(g.FontSize, 400.0f, 120.0f, text);
            EXPECT_EQ(s.x, t.x) << text;
            EXPECT_EQ(s.y, t.y) << text;
        }
    }
    EXPECT_EQ(indices(x, a.fonts.proportional), indices(y, b.fonts.proportional));
    EXPECT_EQ(indices(x, a.fonts.monospace), indices(y, b.fonts.monospace));
    EXPECT_EQ(index_of(x, a.fonts.body), index_of(y, b.fonts.body));
}

const std::string key = "the key";

// One build shared by the cases: rasterising takes a while.
const app::BuiltFonts& fresh() {
    // Built on the first call and shared by reference from then on, so the cases must leave it
    // unchanged. No cache path is passed.
    static const app::BuiltFonts built = app::build_fonts(1.0f);
    return built;
}

TEST(FontCache, ReadBackDrawsWhatTheBuildDraws) {
    const auto bytes = app::encode_fonts(fresh(), key);
    auto back = app::decode_fonts(bytes, key);
    ASSERT_TRUE(back);
    expect_same(fresh(), *back);
    // And again: a cache written from a read-back cache is the same cache.
    EXPECT_EQ(app::encode_fonts(*back, key), bytes);
}

TEST(FontCache, StaleCutOrDamagedIsRefused) {
    const auto good = app::encode_fonts(fresh(), key);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string key;
    };
    // A prefix of the good bytes; n must not exceed their number.
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + long(n)); };
    // Works on a copy, so each case starts from intact bytes. XOR with 0x10 changes exactly one
    // bit: 0x41 becomes 0x51.
    auto flipped = [&](size_t at) {
        auto b = good;
        b[at] ^= 0x10;
        return b;
    };
    auto longer = good;
    longer.push_back(0);
    // The first case has undamaged bytes and differs only in its key; the others keep the right
    // key and differ only in their bytes.
    const Case cases[] = {
        {"made for other files or another scale", good, "another key"},
        {"empty", {}, key},
        {"cut in the header", cut(6), key},
        {"cut in the glyphs", cut(good.size() / 3), key},
        {"cut before the last byte", cut(good.size() - 1), key},
        {"a byte too many", longer, key},
        {"a bit changed in the header", flipped(5), key},
        {"a bit changed in a glyph", flipped(2000), key},
        {"a bit changed in the texture", flipped(good.size() - 100), key},
        {"a bit changed in the check", flipped(good.size() - 1), key},
    };
    for (const auto& c : cases) EXPECT_FALSE(app::decode_fonts(c.bytes, c.key)) << c.what;
}

// What goes into the key: another scale, or a font file changed in place
// (a system update), makes the cache stale.
TEST(FontCache, KeyFollowsTheFilesAndTheScale) {
    const fs::path dir = fs::temp_directory_path() / ("synthdesk-font-key-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path face = dir / "face.ttf";
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the key is computed.
    std::ofstream(face, std::ios::binary) << "outline";
    const app::FontFiles files{face.string(), face.string()};
    const std::string before = app::font_cache_key(files, 1.0f);
    EXPECT_EQ(app::font_cache_key(files, 1.0f), before);
    EXPECT_NE(app::font_cache_key(files, 2.0f), before);
    EXPECT_NE(app::font_cache_key(app::FontFiles{face.string(), ""}, 1.0f), before);
    // Appends nine bytes to the seven already there. The path stays the same, so the key has to
    // depend on more than the file's name.
    std::ofstream(face, std::ios::binary | std::ios::app) << " and more";
    EXPECT_NE(app::font_cache_key(files, 1.0f), before);
    // The checks above are EXPECTs, which do not return, so the folder is removed even after one
    // fails.
    fs::remove_all(dir);
}

class FontCacheFile : public ::testing::Test {
protected:
    // Both tests run under one process id may use the same folder, so leftovers go first. The
    // folder is not created here: the first test relies on build_fonts making the whole path.
    void SetUp() override {
        dir = fs::temp_directory_path() / ("synthdesk-font-cache-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        cache = dir / "Synthdesk" / "fonts.bin";
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir, cache;
};

TEST_F(FontCacheFile, FirstStartWritesItLaterStartsReadIt) {
    auto first = app::build_fonts(1.0f, cache);
    EXPECT_FALSE(first.from_cache);
    ASSERT_TRUE(fs::exists(cache));
    auto second = app::build_fonts(1.0f, cache);
    EXPECT_TRUE(second.from_cache);
    expect_same(first, second);

    // Damaged: built afresh and written again whole.
    std::ofstream(cache, std::ios::binary | std::ios::trunc) << "not an atlas";
    auto third = app::build_fonts(1.0f, cache);
    EXPECT_FALSE(third.from_cache);
    expect_same(first, third);
    // Reading from the cache now shows that the third build replaced the damaged file, not just
    // ignored it.
    EXPECT_TRUE(app::build_fonts(1.0f, cache).from_cache);

    // Another scale: its own build, which then replaces the cache.
    EXPECT_FALSE(app::build_fonts(2.0f, cache).from_cache);
    // The file holds one scale at a time: the build at 2.0 overwrote the one for 1.0, and this
    // call finds it.
    EXPECT_TRUE(app::build_fonts(2.0f, cache).from_cache);
}

TEST_F(FontCacheFile, ACacheThatCannotBeWrittenStillGivesTheFonts) {
    // Where the folder should be is a file: nothing can go there.
    fs::create_directories(dir);
    // Takes the name of the cache's parent folder, so fonts.bin cannot be created below it.
    std::ofstream(dir / "Synthdesk") << "a file";
    auto built = app::build_fonts(1.0f, cache);
    EXPECT_FALSE(built.from_cache);
    expect_same(fresh(), built);
    // Still a fresh build the second time, as the first call had nowhere to leave a cache.
    EXPECT_FALSE(app::build_fonts(1.0f, cache).from_cache);
}

}  // namespace
