/*
 * Checks how SysEx messages are built, checksummed and parsed, and how 7-bit addresses behave as
 * plain integers. The builders are compared byte for byte first, then supply the input for the
 * parsing tests, so a broken builder shows up there too. parse_data_set and spoiled_data_set run
 * over one case table, which fixes how messages divide into accepted ones, data sets spoiled on
 * the way, and other messages. The last test goes from a stored area to a message and back.
 */
#include <gtest/gtest.h>

#include "params/sysex.hpp"

using namespace params;

namespace {
Bytes bytes(std::initializer_list<int> list) {
    Bytes b;
    for (int v : list) b.push_back(uint8_t(v));
    return b;
}
// Packs four address bytes into one integer, the form that data_set takes and a parsed DataSet
// holds.
uint32_t lin(int a1, int a2, int a3, int a4) { return Address{{uint8_t(a1), uint8_t(a2), uint8_t(a3), uint8_t(a4)}}.linear(); }
}  // namespace

TEST(SysEx, Builders) {
    uint8_t two = 0x02;
    EXPECT_EQ(data_set(lin(0x18, 0, 0, 0x16), std::span(&two, 1)),
              bytes({0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x12, 0x18, 0x00, 0x00, 0x16, 0x02, 0x50, 0xF7}));
    // The checksum covers address and size: 0x18 + 0x1F = 0x37, and 0x80 - 0x37 = 0x49.
    EXPECT_EQ(data_request(Address{{0x18, 0, 0, 0}}, 31),
              bytes({0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x11, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F,
                     0x49, 0xF7}));
    // Sizes over 127 spread over 7-bit groups.
    Bytes rq = data_request(Address{{0x19, 0x70, 0x2E, 0}}, 195);
    EXPECT_EQ(rq.size(), 18u);
    // 195 = 1 * 128 + 67, so the last two of the four size bytes (12 to 15) are 0x01 and 0x43.
    EXPECT_EQ(rq[14], 0x01);
    EXPECT_EQ(rq[15], 0x43);
}

TEST(SysEx, Checksum) {
    EXPECT_EQ(roland_checksum(bytes({0x18, 0x00, 0x00, 0x16, 0x02})), 0x50);
    EXPECT_EQ(roland_checksum(bytes({0x40, 0x40})), 0x00);  // a multiple of 128
    EXPECT_EQ(roland_checksum(bytes({})), 0x00);
}

TEST(SysEx, LinearAddressArithmeticCarries) {
    // 130 = 128 + 2, so the third byte goes up by one and the last becomes 2. The parentheses
    // around the expected Address keep the macro from splitting it at its commas.
    EXPECT_EQ(Address::from_linear(lin(0x19, 0x70, 0x76, 0x00) + 130), (Address{{0x19, 0x70, 0x77, 0x02}}));
    EXPECT_EQ(Address::from_linear(lin(0x18, 0x00, 0x7F, 0x7F) + 1), (Address{{0x18, 0x01, 0x00, 0x00}}));
    EXPECT_EQ(lin(1, 0, 0, 0), 1u << 21);
}

TEST(SysEx, ParseDataSet) {
    uint8_t two = 0x02;
    Bytes good = data_set(lin(0x18, 0, 0, 0x16), std::span(&two, 1));
    struct Case {
        const char* what;
        Bytes message;
        std::optional<DataSet> expected;
    };
    auto with = [&](size_t pos, uint8_t value) {
        Bytes b = good;
        b[pos] = value;
        return b;
    };
    Bytes clocked = good;
    clocked.insert(clocked.begin() + 3, 0xF8);
    // The position counts the F8 already inserted, so FE lands between the first two address
    // bytes.
    clocked.insert(clocked.begin() + 10, 0xFE);
    // At 14 bytes this is the shortest message accepted; the "too short" case has 13.
    Bytes empty_data = sysex_message(command_dt1, bytes({0x18, 0, 0, 0}));
    // Checksums are 7-bit whatever the bytes, so these pass every other check.
    Bytes high_data = data_set(lin(0x18, 0, 0, 0), bytes({0x01, 0x90, 0x02}));
    Bytes top_data = data_set(lin(0x18, 0, 0, 0), bytes({0x7F, 0x7F}));
    Bytes high_address = sysex_message(command_dt1, bytes({0x18, 0x80, 0, 0, 0x01}));
    Bytes no_f7 = with(good.size() - 1, 0x00);
    const Case cases[] = {
        {"good", good, DataSet{lin(0x18, 0, 0, 0x16), {0x02}}},
        {"clock bytes inside", clocked, DataSet{lin(0x18, 0, 0, 0x16), {0x02}}},
        {"no data", empty_data, DataSet{lin(0x18, 0, 0, 0), {}}},
        {"data of 7F", top_data, DataSet{lin(0x18, 0, 0, 0), {0x7F, 0x7F}}},
        {"a data byte of 80 or more", high_data, std::nullopt},
        {"an address byte of 80 or more", high_address, std::nullopt},
        {"last byte not compared", no_f7, DataSet{lin(0x18, 0, 0, 0x16), {0x02}}},
        {"other device", with(2, 0x11), std::nullopt},
        {"other model", with(6, 0x0D), std::nullopt},
        {"other maker", with(1, 0x43), std::nullopt},
        {"RQ1", with(7, 0x11), std::nullopt},
        {"checksum off by one", with(13, 0x51), std::nullopt},
        {"too short", Bytes(good.begin(), good.begin() + 13), std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_data_set(c.message), c.expected) << c.what;

    // Of those refused, the ones that begin as a DT1 were spoiled on the way;
    // the rest are other messages.
    Bytes clocked_bad = clocked;
    // Counted from the end, the checksum sits just before F7 wherever clock bytes were inserted.
    clocked_bad[clocked_bad.size() - 2] ^= 1;
    const std::pair<const char*, std::optional<uint32_t>> spoiled[] = {
        {"checksum off by one", lin(0x18, 0, 0, 0x16)},
        {"a data byte of 80 or more", lin(0x18, 0, 0, 0)},
        {"an address byte of 80 or more", lin(0x18, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        std::optional<uint32_t> expected;
        // Cases not listed in spoiled, the accepted ones included, must give nothing.
        for (const auto& [what, at] : spoiled)
            if (c.what == std::string(what)) expected = at;
        EXPECT_EQ(spoiled_data_set(c.message), expected) << c.what;
    }
    EXPECT_EQ(spoiled_data_set(clocked_bad), lin(0x18, 0, 0, 0x16));
}

TEST(SysEx, AreaDataSet) {
    ParamMap m = load_param_map();
    ProgramImage image;
    EXPECT_EQ(area_data_set(image, m.areas, "prog"), std::nullopt);
    image.areas["prog"] = Bytes(31, 0x20);
    auto msg = area_data_set(image, m.areas, "prog");
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->size(), 31u + 14);
    auto parsed = parse_data_set(*msg);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->address, lin(0x18, 0, 0, 0));
    EXPECT_EQ(parsed->data, image.areas["prog"]);
    // The image has no "nope" entry either, yet the result is an exit, not nullopt: an unknown id
    // is not treated like an area that was never read.
    EXPECT_EXIT(area_data_set(image, m.areas, "nope"), ::testing::ExitedWithCode(101), "instance");
}
