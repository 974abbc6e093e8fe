/*
 * Checks how parameter values and area names are read from, written to and shown for a
 * ProgramImage, using the real parameter map. Most tests build an image with one zero-filled area,
 * look a parameter up by block and name, and compare the outcome with hand-worked bytes or text.
 * Together they separate three situations: an area absent from the image gives an empty result, a
 * short area is used as far as it reaches, and an id unknown to the map ends the process. Tests
 * that need an unusual parameter change a copy, since the map is shared.
 */
#include <gtest/gtest.h>

#include "params/param_map.hpp"
#include "params/values.hpp"

using namespace params;

namespace {

// Loaded on first use and kept for the whole run, so the references that param() hands out stay
// valid.
const ParamMap& map() {
    static const ParamMap m = load_param_map();
    return m;
}

// Throws on a misspelt name, so the test fails with that name instead of dereferencing null.
const Param& param(const char* block, const char* name) {
    const Param* p = find_param(map(), block, name);
    if (!p) throw std::runtime_error(std::string("no parameter ") + name);
    return *p;
}

ProgramImage image_with(const char* id, size_t size) {
    ProgramImage image;
    image.areas[id] = std::vector<uint8_t>(size, 0);
    return image;
}

}  // namespace

TEST(Values, ReadValue) {
    ProgramImage image = image_with("d1p0", 61);
    auto& bytes = image.areas["d1p0"];
    bytes[12] = 200;                                   // one byte, read whole
    // Wave Number takes four bytes from offset 53, high nibble first. The low halves 1, 2, 3 and 4
    // make 0x1234; the 3 of 0x31 and the F of 0xF4 drop out.
    bytes[53] = 0x31, bytes[54] = 0x02, bytes[55] = 0x03, bytes[56] = 0xF4;  // nibbles, high bits ignored
    EXPECT_EQ(read_value(image, "d1p0", param("snPartial", "Cutoff")), 200);
    EXPECT_EQ(read_value(image, "d1p0", param("snPartial", "Wave Number")), 0x1234);
    EXPECT_EQ(read_value(image, "d1p1", param("snPartial", "Cutoff")), std::nullopt);

    // With nib set to 1 the same byte is cut to its low nibble: 200 is 0xC8, which reads as 8.
    Param one_nibble = param("snPartial", "Cutoff");
    one_nibble.nib = 1;
    EXPECT_EQ(read_value(image, "d1p0", one_nibble), 200 & 0x0F);

    // Too few bytes for the parameter: nothing.
    ProgramImage short_image = image_with("d1p0", 55);
    EXPECT_EQ(read_value(short_image, "d1p0", param("snPartial", "Wave Number")), std::nullopt);
    EXPECT_EQ(read_value(short_image, "d1p0", param("snPartial", "Cutoff")), 0);
}

TEST(Values, WriteValue) {
    struct Case {
        const char* block;
        const char* name;
        int32_t wanted;
        std::vector<uint8_t> bytes;
        int32_t reads_back;
    };
    // A copy, so raising hi further down leaves the shared map alone.
    Param wide = param("snPartial", "Cutoff");
    const Case cases[] = {
        {"snPartial", "Wave Number", 16384, {4, 0, 0, 0}, 16384},
        {"snPartial", "Wave Number", 20000, {4, 0, 0, 0}, 16384},  // clamped first
        {"snPartial", "Wave Number", -5, {0, 0, 0, 0}, 0},
        {"snPartial", "Pitch", 10, {40}, 40},                       // below lo
        {"part", "Portamento Time", 128, {8, 0}, 128},              // two nibbles
        {"sysCommon", "Master Tune", 1024, {0, 4, 0, 0}, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Param& p = param(c.block, c.name);
        // Picks an area that uses the block. The pointer stays valid because it refers to a
        // literal; the temporary strings serve only the comparison.
        const char* id = std::string(c.block) == "part" ? "part0" : std::string(c.block) == "sysCommon" ? "sys" : "d1p0";
        ProgramImage image = image_with(id, area_by_id(map(), id).size);
        auto written = write_value(image, id, p, c.wanted);
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, c.bytes);
        EXPECT_EQ(read_value(image, id, p), c.reads_back);
    }

    // A one-byte value above 127 is stored masked to 7 bits.
    wide.hi = 255;
    ProgramImage image = image_with("d1p0", 61);
    // With hi at 255 the clamp lets 200 through, and the mask then leaves 200 - 128 = 72. The read
    // returns the stored 72, not the value asked for.
    EXPECT_EQ(*write_value(image, "d1p0", wide, 200), std::vector<uint8_t>{72});
    EXPECT_EQ(read_value(image, "d1p0", wide), 72);

    // No entry: nothing written, nothing created.
    ProgramImage empty;
    EXPECT_EQ(write_value(empty, "d1p0", wide, 5), std::nullopt);
    EXPECT_TRUE(empty.areas.empty());
}

TEST(Values, WriteIntoAShortAreaKeepsAllBytesInTheResult) {
    ProgramImage image = image_with("d1p0", 55);
    // Only offsets 53 and 54 exist, so two of the four nibbles are stored. The area must not grow,
    // while the returned bytes still hold the full value.
    auto written = write_value(image, "d1p0", param("snPartial", "Wave Number"), 0x1234);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(image.areas["d1p0"].size(), 55u);
    EXPECT_EQ(image.areas["d1p0"][53], 1);
    EXPECT_EQ(image.areas["d1p0"][54], 2);
}

// GoogleTest runs suites whose names end in DeathTest before the others. EXPECT_EXIT runs the
// statement in a child process and matches the text against its stderr.
TEST(ValuesDeathTest, WriteWithAnInvertedRangeStops) {
    Param broken = param("snPartial", "Cutoff");
    broken.lo = 10;
    broken.hi = 5;
    ProgramImage image = image_with("d1p0", 61);
    EXPECT_EXIT(write_value(image, "d1p0", broken, 7), ::testing::ExitedWithCode(101), "assertion failed: min <= max");
}

TEST(Values, DisplayText) {
    struct Case {
        const char* block;
        const char* name;
        std::optional<int32_t> raw;
        const char* shown;
    };
    // Raw values are mapped from the stored range to the shown one. Master Tune is centred on 1024
    // in tenths of a cent: 2024 - 1024 = 1000 gives +100.0, and 25 - 1024 = -999 gives -99.9.
    // Program Tempo counts hundredths, so 12000 is 120.00. Pan counts from 64: 0 is L64 and 127 is
    // R63. A list index without a name falls back to "#" and the number, and a missing value shows
    // as a dash.
    const Case cases[] = {
        {"snPartial", "Cutoff", std::nullopt, "\u2014"},
        {"snPartial", "Wave Number", 0, "OFF"},
        {"snPartial", "Wave Number", 1, "1"},
        {"efx2", "Type", 3, "#3"},
        {"efx2", "Type", 5, "FLANGER"},
        {"efx2", "Type", 99, "#99"},
        {"efx2", "Type", -1, "#-1"},
        {"snCommon", "RING Switch", 1, "---"},
        {"part", "Portamento Time", 128, "TONE"},
        {"part", "Pitch Bend Range", 25, "TONE"},
        {"part", "Pan", 64, "C"},
        {"part", "Pan", 0, "L64"},
        {"part", "Pan", 127, "R63"},
        {"drumPartial", "Alternate Pan Depth", 1, "L63"},
        {"snPartial", "Wave Gain", 3, "+12 dB"},
        {"delay", "Switch", 0, "OFF"},
        {"delay", "Switch", 2, "ON"},
        {"drumPartial", "Coarse Tune", 60, "C4"},
        {"drumPartial", "Coarse Tune", 0, "C-1"},
        {"drumPartial", "Coarse Tune", 127, "G9"},
        {"drumPartial", "Coarse Tune", -1, "B-1"},
        {"sysCommon", "Master Tune", 1024, "0.0 cent"},
        {"sysCommon", "Master Tune", 2024, "+100.0 cent"},
        {"sysCommon", "Master Tune", 25, "-99.9 cent"},
        {"sysCommon", "Master Tune", 24, "-100.0 cent"},
        {"progCommon", "Program Tempo", 12000, "120.00"},
        {"progCommon", "Program Tempo", 500, "5.00"},
        {"part", "Coarse Tune", 64, "0"},
        {"part", "Coarse Tune", 76, "+12"},
        {"part", "Coarse Tune", 16, "-48"},
        {"part", "Channel", 9, "10"},  // shown 1...16, no "+" (shown range starts above 0)
        {"vocal", "Balance", 50, "50 %W"},
        {"snPartial", "Cutoff", 300, "300"},  // out of range values show as they are
        {"progCommon", "Name", 7, "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.block) + " " + c.name);
        EXPECT_EQ(display_text(param(c.block, c.name), c.raw), c.shown);
    }
}

TEST(Values, DisplayRoundsTiesToEven) {
    Param p;
    p.t = "num";
    p.lo = 0;
    p.hi = 4;
    p.dlo = 0.0;
    p.dhi = 1.0;
    p.dp = 1;
    // 0.25 and 0.75 are exact ties at one decimal.
    EXPECT_EQ(display_text(p, 1), "0.2");
    EXPECT_EQ(display_text(p, 3), "0.8");
    // Without dp the text is a whole number, and ties still go to the even neighbour.
    p.dp = std::nullopt;
    p.dhi = 10.0;
    p.hi = 4;
    EXPECT_EQ(display_text(p, 1), "2");   // 2.5 -> 2
    EXPECT_EQ(display_text(p, 3), "8");   // 7.5 -> 8
    // A range narrower than 2 divides by 1.
    p.lo = 3;
    p.hi = 3;
    p.dlo = 1.0;
    p.dhi = 5.0;
    // Here hi - lo is 0, so the divisor of 1 avoids dividing by zero: 1 + (4 - 3) * (5 - 1) / 1 =
    // 5.
    EXPECT_EQ(display_text(p, 4), "5");
}

TEST(Values, AreaName) {
    ProgramImage image = image_with("prog", 31);
    const char init[] = "INIT TONE   ";
    // Copies the 12 name characters and leaves out the literal's terminating zero.
    std::copy(init, init + 12, image.areas["prog"].begin());
    EXPECT_EQ(area_name(image, map(), "prog"), "INIT TONE");
    // Bytes outside printable ASCII, here 0 and 200, read as spaces; only spaces at the end are
    // trimmed.
    image.areas["prog"][1] = 0;
    image.areas["prog"][2] = 200;
    EXPECT_EQ(area_name(image, map(), "prog"), "I  T TONE");
    image.areas["prog"][0] = ' ';
    EXPECT_EQ(area_name(image, map(), "prog"), "   T TONE");  // leading spaces stay
    EXPECT_EQ(area_name(image, map(), "d1c"), "");            // never read
    ProgramImage no_name = image_with("efx1", 145);
    EXPECT_EQ(area_name(no_name, map(), "efx1"), "");         // block without a name
    // A name cut off by the end of the area gives the characters that are there.
    ProgramImage short_area = image_with("prog", 4);
    std::copy(init, init + 4, short_area.areas["prog"].begin());
    EXPECT_EQ(area_name(short_area, map(), "prog"), "INIT");
}

TEST(Values, WriteAreaName) {
    ProgramImage image = image_with("an", 64);
    // The result pairs the name's offset in the area with the bytes written. Neither UTF-8 byte of
    // the accented letter reaches the name, and spaces fill it up to 12.
    auto written = write_area_name(image, map(), "an", "Bass\xC3\xA9");  // accented last character
    ASSERT_TRUE(written);
    EXPECT_EQ(written->first, 0u);
    EXPECT_EQ(std::string(written->second.begin(), written->second.end()), "Bass        ");
    written = write_area_name(image, map(), "an", "abc\xC3\xA9");
    EXPECT_EQ(std::string(written->second.begin(), written->second.end()), "abc         ");
    // Cut after 12 characters, the last of them a space. area_name trims that space, so the name
    // reads back one character shorter.
    written = write_area_name(image, map(), "an", "A VERY LONG NAME INDEED");
    EXPECT_EQ(std::string(written->second.begin(), written->second.end()), "A VERY LONG ");
    EXPECT_EQ(area_name(image, map(), "an"), "A VERY LONG");
    EXPECT_EQ(image.areas["an"][12], 0);  // nothing past the name changes

    ProgramImage empty;
    // Nothing is written when the image lacks the area, nor when the area's block has no name
    // field, as with efx1 below.
    EXPECT_EQ(write_area_name(empty, map(), "an", "X"), std::nullopt);
    ProgramImage fx = image_with("efx1", 145);
    EXPECT_EQ(write_area_name(fx, map(), "efx1", "X"), std::nullopt);
}

TEST(ValuesDeathTest, NameOperationsOnUnknownAreasStop) {
    // The image does hold "zz", but the map doesn't know it, and the map decides. A known id
    // missing from the image gives an empty result instead, as "d1c" does in AreaName.
    ProgramImage image = image_with("zz", 4);
    EXPECT_EXIT(area_name(image, map(), "zz"), ::testing::ExitedWithCode(101), "instance");
    EXPECT_EXIT(write_area_name(image, map(), "zz", "x"), ::testing::ExitedWithCode(101), "instance");
}
