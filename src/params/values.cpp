/*
 * Converts between the raw bytes of an area in the program image and the numbers, display text and
 * names shown for them. read_value and write_value share one layout: a parameter with nib 0 is a
 * single byte, otherwise nib bytes carry four bits each, highest first. Display text and note
 * names work on numbers already read and never touch the image. The name functions find the
 * block's first "name" parameter and treat its bytes as fixed-width printable ASCII, padded with
 * spaces.
 */
#include "params/values.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>

#include "util/fatal.hpp"

namespace params {

namespace {

// Indexed by semitone above C. note_number searches the same table but accepts only the one-letter
// entries, so an entry's position is its pitch.
const char* const note_names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Decodes UTF-8 into code points; a byte that starts no valid sequence counts as
// one character of its own (it is not printable ASCII, so it becomes a space).
std::vector<uint32_t> code_points(std::string_view text) {
    std::vector<uint32_t> out;
    size_t i = 0;
    while (i < text.size()) {
        uint8_t b = uint8_t(text[i]);
        size_t extra = 0;
        uint32_t cp = b;
        if (b >= 0x80) {
            // The lead byte tells how many bytes follow and gives the top bits. "é" is C3 A9: C3
            // gives 3 with one byte to follow, then (3 << 6) | 0x29 = 0xE9.
            if ((b & 0xE0) == 0xC0) extra = 1, cp = b & 0x1F;
            else if ((b & 0xF0) == 0xE0) extra = 2, cp = b & 0x0F;
            else if ((b & 0xF8) == 0xF0) extra = 3, cp = b & 0x07;
            else extra = 99;
        }
        // Checked before the loop reads ahead, so a sequence cut off by the end of the text is
        // never read past it.
        bool ok = extra != 99 && i + extra < text.size();
        for (size_t k = 1; ok && k <= extra; ++k) {
            uint8_t c = uint8_t(text[i + k]);
            ok = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Only the lead byte is consumed, so decoding picks up at the very next byte and a valid
        // character after a broken one survives.
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

// Takes both stored bytes and decoded code points. Each character outside ASCII 32 to 126 becomes
// exactly one space, so the characters after it keep their positions.
uint8_t printable_or_space(uint32_t c) { return (c >= 32 && c <= 126) ? uint8_t(c) : uint8_t(' '); }

// Returns a pointer into the block, valid only as long as the block; null when it has no name.
const Param* first_name_param(const Block& block) {
    for (const auto& p : block.params)
        if (p.t == "name") return &p;
    return nullptr;
}

std::string format_fixed(double value, unsigned decimals) {
    char buf[64];
    // snprintf returns the full length even when the buffer is too small, so a long result is
    // printed again into a string of the right size, with one extra place for the terminator that
    // is cut off afterwards.
    int n = std::snprintf(buf, sizeof buf, "%.*f", int(std::min(decimals, 20u)), value);
    if (n < 0) return {};
    if (size_t(n) < sizeof buf) return std::string(buf, size_t(n));
    std::string big(size_t(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), "%.*f", int(std::min(decimals, 20u)), value);
    big.resize(size_t(n));
    return big;
}

}  // namespace

std::optional<int32_t> read_value(const ProgramImage& image, std::string_view area_id, const Param& param) {
    const auto* bytes = image.get(area_id);
    if (!bytes) return std::nullopt;
    // nib 0 and nib 1 both occupy one byte, but nib 0 reads all of it and nib 1 only its low four
    // bits.
    size_t need = param.nib <= 1 ? 1 : param.nib;
    if (bytes->size() < param.o + need) return std::nullopt;
    if (param.nib == 0) return int32_t((*bytes)[param.o]);
    uint32_t value = 0;
    // With nib 2, the bytes 04 and 02 give (4 << 4) + 2 = 66.
    for (size_t k = 0; k < param.nib; ++k) value = (value << 4) + ((*bytes)[param.o + k] & 0x0F);
    return int32_t(value);
}

std::optional<std::vector<uint8_t>> write_value(ProgramImage& image, std::string_view area_id, const Param& param,
                                                int32_t value) {
    // std::clamp is undefined when the lower bound exceeds the upper, so a bad map entry stops
    // here.
    if (param.lo > param.hi) util::fatal("assertion failed: min <= max");
    auto* bytes = image.get(area_id);
    if (!bytes) return std::nullopt;
    int32_t v = std::clamp(value, param.lo, param.hi);
    std::vector<uint8_t> produced;
    if (param.nib > 0) {
        for (unsigned k = 0; k < param.nib; ++k) {
            // The highest nibble goes first: 1000 (0x3E8) with nib 4 becomes 00 03 0E 08. Places
            // beyond the eighth nibble are written as 0, because shifting a 32-bit value by 32 or
            // more is undefined.
            unsigned shift = 4 * (param.nib - 1 - k);
            produced.push_back(shift >= 32 ? 0 : uint8_t((uint32_t(v) >> shift) & 0x0F));
        }
    } else {
        // Data bytes in a MIDI message have the top bit clear, hence seven bits.
        produced.push_back(uint8_t(v & 0x7F));
    }
    for (size_t k = 0; k < produced.size(); ++k)
        if (param.o + k < bytes->size()) (*bytes)[param.o + k] = produced[k];
    return produced;
}

std::string display_text(const Param& param, std::optional<int32_t> value) {
    if (!value) return "\u2014";
    int32_t v = *value;
    // The special text for zero wins over every format below, whatever the type.
    if (param.zero && v == 0) return *param.zero;
    if (param.t == "ch") {
        // Choices are counted from lo: with lo 1, the value 3 picks ch[2]. A value outside the
        // list, or one with an empty label, shows as "#3" instead.
        int64_t index = int64_t(v) - int64_t(param.lo);
        if (index >= 0 && index < int64_t(param.ch.size()) && !param.ch[size_t(index)].empty())
            return param.ch[size_t(index)];
        return "#" + std::to_string(v);
    }
    if (param.t == "pan") {
        // With the default centre, 50 shows as L14 and 74 as R10.
        int32_t centre = param.c.value_or(64);
        if (v == centre) return "C";
        if (v < centre) return "L" + std::to_string(int64_t(centre) - v);
        return "R" + std::to_string(int64_t(v) - centre);
    }
    if (param.t == "bool") return v != 0 ? "ON" : "OFF";
    if (param.t == "note") return note_name(v);
    std::string unit = param.u ? " " + *param.u : std::string();
    if (param.dlo && param.dhi) {
        int32_t d = int32_t(uint32_t(param.hi) - uint32_t(param.lo));  // wraps like 32-bit integers
        // A range of one value would divide by zero.
        if (d < 2) d = 1;
        // Maps lo..hi linearly onto dlo..dhi: with 54..74 shown as -10..10, the value 69 gives -10
        // + 20 * 15 / 20 = 5, shown as "+5".
        double shown = *param.dlo + (*param.dhi - *param.dlo) * double(int64_t(v) - param.lo) / double(d);
        std::string text = format_fixed(shown, param.dp.value_or(0));
        if (*param.dlo < 0 && shown > 0) text = "+" + text;
        return text + unit;
    }
    return std::to_string(v) + unit;
}

std::string note_name(int32_t note) {
    // The second modulo brings a negative remainder back into 0..11, so the table index is always
    // valid.
    int32_t name = ((note % 12) + 12) % 12;
    return std::string(note_names[name]) + std::to_string(note / 12 - 1);
}

std::optional<int32_t> note_number(std::string_view name) {
    if (name.empty()) return std::nullopt;
    const char letter = char(name.front() & ~0x20);  // upper case
    const char* const* found = std::find_if(std::begin(note_names), std::end(note_names),
                                            [&](const char* n) { return n[0] == letter && n[1] == '\0'; });
    if (found == std::end(note_names)) return std::nullopt;
    int32_t note = int32_t(found - std::begin(note_names));
    name.remove_prefix(1);
    if (!name.empty() && (name.front() == '#' || name.front() == 'b')) {
        note += name.front() == '#' ? 1 : -1;
        name.remove_prefix(1);
    }
    int32_t octave = 0;
    const char* end = name.data() + name.size();
    auto [ptr, ec] = std::from_chars(name.data(), end, octave);
    // The octave must use up the rest of the text. "Eb2" is 4 - 1 + 3 * 12 = 39. The result is not
    // held to 0..127 ("Cb-1" gives -1), so the caller checks the range it needs.
    if (name.empty() || ec != std::errc() || ptr != end || octave < -1 || octave > 9) return std::nullopt;
    return note + (octave + 1) * 12;
}

std::string area_name(const ProgramImage& image, const ParamMap& map, std::string_view area_id) {
    const auto* bytes = image.get(area_id);
    if (!bytes) return {};
    const Block& block = block_of(map, area_by_id(map, area_id));
    const Param* name = first_name_param(block);
    if (!name) return {};
    std::string text;
    // An area shorter than the name field yields the part that is there.
    size_t end = std::min(bytes->size(), name->o + name->len);
    for (size_t i = name->o; i < end; ++i) text.push_back(char(printable_or_space((*bytes)[i])));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                             text.back() == '\r' || text.back() == '\f' || text.back() == '\v'))
        text.pop_back();
    return text;
}

std::optional<std::pair<size_t, std::vector<uint8_t>>> write_area_name(ProgramImage& image, const ParamMap& map,
                                                                       std::string_view area_id,
                                                                       std::string_view text) {
    const Block& block = block_of(map, area_by_id(map, area_id));
    const Param* name = first_name_param(block);
    if (!name) return std::nullopt;
    auto* bytes = image.get(area_id);
    if (!bytes) return std::nullopt;
    auto chars = code_points(text);
    // Filled to the full width, so a shorter name also overwrites the tail of a longer one; text
    // beyond the width is dropped.
    std::vector<uint8_t> out(name->len, uint8_t(' '));
    for (size_t i = 0; i < name->len && i < chars.size(); ++i) out[i] = printable_or_space(chars[i]);
    // Unlike write_value, which skips bytes past the end, a name that does not fit its area is
    // fatal.
    if (bytes->size() < name->o + name->len)
        util::fatal("index out of bounds: name of " + std::string(area_id) + " does not fit its area");
    std::copy(out.begin(), out.end(), bytes->begin() + std::ptrdiff_t(name->o));
    return std::make_pair(name->o, out);
}

}  // namespace params
