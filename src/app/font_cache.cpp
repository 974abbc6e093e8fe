/*
 * Turns a built font atlas into one block of bytes and back, so that a later start can skip
 * rasterising. encode_fonts lays out a magic, the version, the key, the atlas fields, the fonts
 * with their glyphs, the size tables and the one-channel texture, then a hash of all that.
 * decode_fonts checks the hash and the key first, then reads the same fields in the same order.
 * The two functions must change together. Fonts are stored as indices into the atlas's list, since
 * pointers mean nothing in another run.
 */
#include "app/font_cache.hpp"

#include <cstring>
#include <type_traits>

#include "util/folders.hpp"

namespace app {
namespace {

// Raised whenever the layout below changes.
constexpr uint32_t format_version = 1;
constexpr char magic[4] = {'S', 'D', 'F', 'A'};
// The length of ImGui's TexUvLines: the encoder walks the array itself, the decoder counts with
// this.
constexpr int uv_lines = IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 1;
// Far beyond any atlas the editor builds; a count past them is damage.
constexpr int max_side = 16384;
constexpr uint32_t max_fonts = 1024;
constexpr uint32_t max_glyphs = 1u << 16;

// The unsigned multiplication wraps modulo 2^64, as FNV-1a expects. Both directions run it over
// the same bytes, those before the stored hash.
uint64_t fnv1a(const uint8_t* data, size_t size) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
    return h;
}

class Writer {
public:
    // Copies the value's bytes as they lie in memory, without padding between fields or byte
    // swapping, so callers cast integers to a fixed width first.
    template <class T>
    void put(T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        out.insert(out.end(), p, p + sizeof(T));
    }
    void put_bytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        out.insert(out.end(), p, p + size);
    }
    // Being no templates, these two overloads win over the one above and write x first, the order
    // vec2 and vec4 read.
    void put(ImVec2 v) { put(v.x), put(v.y); }
    void put(ImVec4 v) { put(v.x), put(v.y), put(v.z), put(v.w); }
    std::vector<uint8_t> out;
};

// Reads what Writer wrote; any read past the end makes it fail for good.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Gives a zero value once a read has failed, so a caller may read several fields and test ok()
    // once before relying on them.
    template <class T>
    T get() {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        if (const uint8_t* p = take(sizeof(T))) std::memcpy(&value, p, sizeof(T));
        return value;
    }
    ImVec2 vec2() {
        // Separate declarators are evaluated left to right; as arguments of one call the reads
        // could happen in either order.
        float x = get<float>(), y = get<float>();
        return ImVec2(x, y);
    }
    ImVec4 vec4() {
        float x = get<float>(), y = get<float>(), z = get<float>(), w = get<float>();
        return ImVec4(x, y, z, w);
    }
    const uint8_t* take(size_t n) {
        // at_ never passes size_, so the subtraction cannot wrap, while at_ + n could. With size_
        // 10, at_ 8 and n 4, 2 < 4 fails the read and at_ stays 8.
        if (failed_ || size_ - at_ < n) {
            failed_ = true;
            return nullptr;
        }
        const uint8_t* p = data_ + at_;
        at_ += n;
        return p;
    }
    bool ok() const { return !failed_; }
    bool at_end() const { return at_ == size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    bool failed_ = false;
};

// These numbers go into the file, so changing one needs a new format_version.
enum class FaceTag : uint8_t { proportional = 0, monospace = 1 };

// Gives -1 for a font outside the atlas; decode_fonts refuses such an index and with it the whole
// cache.
int font_index(const ImFontAtlas& atlas, const ImFont* font) {
    for (int i = 0; i < atlas.Fonts.Size; ++i)
        if (atlas.Fonts[i] == font) return i;
    return -1;
}

// False for NaN too, since comparisons with it fail.
bool unit_range(float v) { return v >= 0.0f && v <= 1.0f; }

}  // namespace

std::optional<std::filesystem::path> font_cache_path() {
    auto folder = util::app_folder(util::Folder::cache);
    if (!folder) return std::nullopt;
    return *folder / "fonts.bin";
}

std::vector<uint8_t> encode_fonts(const BuiltFonts& built, std::string_view key) {
    ImFontAtlas& atlas = *built.atlas;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Comes before any metric or glyph is read: on an atlas not yet built, this call builds it and
    // so fills them in.
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);

    Writer w;
    w.put_bytes(magic, sizeof magic);
    w.put(format_version);
    w.put(uint32_t(key.size()));
    w.put_bytes(key.data(), key.size());
    w.put(uint32_t(atlas.Flags));
    w.put(int32_t(width));
    w.put(int32_t(height));
    w.put(atlas.TexUvScale);
    w.put(atlas.TexUvWhitePixel);
    for (const ImVec4& line : atlas.TexUvLines) w.put(line);

    w.put(uint32_t(atlas.Fonts.Size));
    for (const ImFont* font : atlas.Fonts) {
        w.put(font->FontSize);
        w.put(font->Scale);
        w.put(font->Ascent);
        w.put(font->Descent);
        w.put(uint32_t(font->FallbackChar));
        w.put(uint32_t(font->EllipsisChar));
        w.put(uint32_t(font->DotChar));
        w.put(uint32_t(font->Glyphs.Size));
        for (const ImFontGlyph& g : font->Glyphs) {
            // The code point takes the low 30 bits and the two flags the top ones: a visible,
            // uncoloured U+0041 becomes 0x40000041.
            w.put(uint32_t(g.Codepoint) | (uint32_t(g.Visible) << 30) | (uint32_t(g.Colored) << 31));
            for (float v : {g.AdvanceX, g.X0, g.Y0, g.X1, g.Y1, g.U0, g.V0, g.U1, g.V1}) w.put(v);
        }
    }

    const auto put_faces = [&](FaceTag tag, const std::map<int, ImFont*>& faces) {
        for (const auto& [size, font] : faces) {
            w.put(tag);
            w.put(int32_t(size));
            w.put(int32_t(font_index(atlas, font)));
        }
    };
    w.put(uint32_t(built.fonts.proportional.size() + built.fonts.monospace.size()));
    put_faces(FaceTag::proportional, built.fonts.proportional);
    put_faces(FaceTag::monospace, built.fonts.monospace);
    w.put(int32_t(font_index(atlas, built.fonts.body)));

    w.put_bytes(pixels, size_t(width) * size_t(height));
    // The argument is computed before put appends, so the hash covers everything up to here and
    // not itself.
    w.put(fnv1a(w.out.data(), w.out.size()));
    return std::move(w.out);
}

std::optional<BuiltFonts> decode_fonts(const std::vector<uint8_t>& bytes, std::string_view key) {
    if (bytes.size() < sizeof(uint64_t)) return std::nullopt;
    const size_t body_size = bytes.size() - sizeof(uint64_t);
    uint64_t stored_hash = 0;
    // Copied out because the last eight bytes need not be aligned for a uint64_t.
    std::memcpy(&stored_hash, bytes.data() + body_size, sizeof stored_hash);
    if (stored_hash != fnv1a(bytes.data(), body_size)) return std::nullopt;

    Reader r(bytes.data(), body_size);
    const uint8_t* m = r.take(sizeof magic);
    if (!m || std::memcmp(m, magic, sizeof magic) != 0 || r.get<uint32_t>() != format_version) return std::nullopt;
    const uint32_t key_size = r.get<uint32_t>();
    const uint8_t* key_bytes = r.take(key_size);
    if (!key_bytes || std::string_view(reinterpret_cast<const char*>(key_bytes), key_size) != key) return std::nullopt;

    BuiltFonts built;
    // The atlas lives on the heap, so the ImFont and ContainerAtlas pointers stay valid when
    // `built` is moved out. An early return below frees it with the fonts it already holds.
    built.atlas = std::make_unique<ImFontAtlas>();
    ImFontAtlas& atlas = *built.atlas;
    atlas.Flags = ImFontAtlasFlags(r.get<uint32_t>());
    const int width = r.get<int32_t>(), height = r.get<int32_t>();
    // A failed read leaves 0 here and is refused too. The limits keep the texture at 2^28 bytes or
    // fewer.
    if (width <= 0 || height <= 0 || width > max_side || height > max_side) return std::nullopt;
    atlas.TexUvScale = r.vec2();
    atlas.TexUvWhitePixel = r.vec2();
    for (int i = 0; i < uv_lines; ++i) atlas.TexUvLines[i] = r.vec4();

    const uint32_t font_count = r.get<uint32_t>();
    if (!r.ok() || font_count == 0 || font_count > max_fonts) return std::nullopt;
    for (uint32_t i = 0; i < font_count; ++i) {
        // Owned by the atlas from here on, whatever follows.
        ImFont* font = IM_NEW(ImFont)();
        atlas.Fonts.push_back(font);
        font->ContainerAtlas = &atlas;
        font->FontSize = r.get<float>();
        font->Scale = r.get<float>();
        font->Ascent = r.get<float>();
        font->Descent = r.get<float>();
        const uint32_t fallback = r.get<uint32_t>(), ellipsis = r.get<uint32_t>(), dot = r.get<uint32_t>();
        const uint32_t glyph_count = r.get<uint32_t>();
        // The negated comparisons refuse NaN as well as zero and below. The glyph count is tested
        // before the reserve below, so a bad one cannot ask for a huge allocation.
        if (!r.ok() || glyph_count > max_glyphs || !(font->FontSize > 0.0f) || !(font->Scale > 0.0f)) return std::nullopt;
        // ImWchar's own range; (ImWchar)-1 means "none" to the atlas.
        for (uint32_t c : {fallback, ellipsis, dot})
            if (c > 0xFFFF) return std::nullopt;
        font->FallbackChar = ImWchar(fallback);
        font->EllipsisChar = ImWchar(ellipsis);
        font->DotChar = ImWchar(dot);
        font->Glyphs.reserve(int(glyph_count));
        for (uint32_t g = 0; g < glyph_count; ++g) {
            const uint32_t packed = r.get<uint32_t>();
            ImFontGlyph glyph{};
            glyph.Codepoint = packed & 0x3FFFFFFFu;
            glyph.Visible = (packed >> 30) & 1u;
            glyph.Colored = (packed >> 31) & 1u;
            float* fields[] = {&glyph.AdvanceX, &glyph.X0, &glyph.Y0, &glyph.X1, &glyph.Y1,
                               &glyph.U0,       &glyph.V0, &glyph.U1, &glyph.V1};
            for (float* f : fields) *f = r.get<float>();
            // The 30 bits can hold values beyond the last Unicode code point.
            if (!r.ok() || glyph.Codepoint > IM_UNICODE_CODEPOINT_MAX) return std::nullopt;
            for (float uv : {glyph.U0, glyph.V0, glyph.U1, glyph.V1})
                if (!unit_range(uv)) return std::nullopt;
            font->Glyphs.push_back(glyph);
        }
        // The lookup tables are not in the file: ImGui derives them from the glyphs and the
        // special characters, so this has to follow both.
        font->BuildLookupTable();
    }

    const uint32_t face_count = r.get<uint32_t>();
    // A font may stand in both size tables, hence up to two entries for each.
    if (!r.ok() || face_count > font_count * 2) return std::nullopt;
    const auto font_at = [&](int32_t index) -> ImFont* {
        return index >= 0 && uint32_t(index) < font_count ? atlas.Fonts[index] : nullptr;
    };
    for (uint32_t i = 0; i < face_count; ++i) {
        const auto tag = r.get<FaceTag>();
        const int32_t size = r.get<int32_t>();
        ImFont* font = font_at(r.get<int32_t>());
        if (!r.ok() || !font) return std::nullopt;
        if (tag == FaceTag::proportional) built.fonts.proportional[size] = font;
        else if (tag == FaceTag::monospace) built.fonts.monospace[size] = font;
        else return std::nullopt;
    }
    built.fonts.body = font_at(r.get<int32_t>());
    if (!r.ok() || !built.fonts.body) return std::nullopt;

    const size_t pixel_count = size_t(width) * size_t(height);
    const uint8_t* pixels = r.take(pixel_count);
    // The texture must end exactly where the hash starts; leftover bytes mean that sizes and
    // content disagree.
    if (!pixels || !r.at_end()) return std::nullopt;
    atlas.TexWidth = width;
    atlas.TexHeight = height;
    // The atlas frees this buffer itself through ImGui's allocator, so it needs its own copy from
    // IM_ALLOC, not a pointer into `bytes`.
    atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(pixel_count));
    std::memcpy(atlas.TexPixelsAlpha8, pixels, pixel_count);
    atlas.TexReady = true;
    // The backend's format, made here as a fresh build makes it.
    unsigned char* rgba = nullptr;
    // With the one-channel pixels in place ImGui only converts them; without them this call would
    // start a build.
    atlas.GetTexDataAsRGBA32(&rgba, nullptr, nullptr);
    return built;
}

}  // namespace app
