/*
 * Checks the way of a program between files, a ProgramImage and the messages for the unit. Bytes
 * of a file are cut into messages, parsed into data sets, filtered to the program's areas and
 * merged into the image; saving goes the other way with one message per area. The tests also pin
 * what is left out and how it is reported, what is sent when connected, and that a failed load
 * leaves the image as it was. Tests that touch the disk share a fixture with a directory of its
 * own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "params/program_image.hpp"
#include "params/programs.hpp"
#include "params/syx_file.hpp"
#include "params/values.hpp"
#include "util/files.hpp"

using namespace params;

namespace {

const ParamMap& map() {
    static const ParamMap m = load_param_map();
    return m;
}

// Linear address of an area, the form that merge and data_set take. An unknown id ends the
// process.
uint32_t start_of(const char* id) { return area_by_id(map(), id).address.linear(); }

// Every area filled with a pattern of its own.
ProgramImage full_image() {
    // Includes Setup and System, so tests can tell whether those are kept out of a saved or
    // compared program.
    ProgramImage image;
    for (const auto& a : map().areas) {
        Bytes b(a.size);
        // The mask keeps values below 0x80, as a data byte in a message must be. The third address
        // byte shifts the pattern: byte 20 is 140 & 0x7F = 12 in Program Common, and 13 in the
        // vocal area, whose third byte is 1.
        for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t((i * 7 + a.address.bytes[2]) & 0x7F);
        image.areas[a.id] = b;
    }
    return image;
}

// Gives each test an empty directory to write in and removes it afterwards.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep runs side by side from using the same directory.
        dir = std::filesystem::temp_directory_path() /
              ("synthdesk-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Writes the bytes under the given name, replacing an earlier file of that name, and returns
    // the full path.
    std::filesystem::path write(const char* name, const Bytes& bytes) {
        auto p = dir / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a caller reads the file.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p;
    }
    std::filesystem::path dir;
};

}  // namespace

// A slot's name as the unit shows it, read back: every label the unit has
// comes back as its bank and program; anything else is nothing.
TEST(Programs, LabelsReadBack) {
    // The round trip uses zero-based bank and program numbers.
    for (unsigned bank = 0; bank < bank_count; ++bank)
        for (unsigned program = 0; program < programs_per_bank; ++program)
            EXPECT_EQ(parse_program_label(program_label(bank, program)), (std::pair{bank, program}));
    // A lower-case letter is accepted too. The letter gives the bank from A = 0 and the digits
    // count from 01, so e05 is bank 4, program 4.
    EXPECT_EQ(parse_program_label("e05"), (std::pair{4u, 4u}));
    for (const char* wrong : {"", "E5", "E00", "E65", "I01", "E0a", "E051", " E05", "@01"})
        EXPECT_FALSE(parse_program_label(wrong)) << wrong;
    // User banks are 4 to 7, the letters E to H; the checks sit on both edges of that range.
    EXPECT_FALSE(is_user_bank(3));
    EXPECT_TRUE(is_user_bank(4));
    EXPECT_TRUE(is_user_bank(7));
    EXPECT_FALSE(is_user_bank(8));
}

TEST(ProgramImage, MergeFilesDataIntoTheRightArea) {
    ProgramImage image;
    Bytes four = {1, 2, 3, 4};
    // Four bytes in the middle of Program Common create it zero-filled around them.
    EXPECT_EQ(merge(image, map(), start_of("prog") + 10, four), "prog");
    Bytes expected(31, 0);
    std::copy(four.begin(), four.end(), expected.begin() + 10);
    EXPECT_EQ(image.areas.at("prog"), expected);

    // The overhang past an area's end is dropped, not carried into the next area.
    EXPECT_EQ(merge(image, map(), start_of("prog") + 29, four), "prog");
    EXPECT_EQ(image.areas.at("prog")[29], 1);
    EXPECT_EQ(image.areas.at("prog")[30], 2);
    EXPECT_EQ(image.get("vocal"), nullptr);

    // Addresses in no area: nothing.
    EXPECT_EQ(merge(image, map(), start_of("prog") + 31, four), std::nullopt);
    EXPECT_EQ(merge(image, map(), 0, four), std::nullopt);
    // Merges that found no area must not have created one.
    EXPECT_EQ(image.areas.size(), 1u);

    // The last drum key, and an address in the middle of it.
    EXPECT_EQ(merge(image, map(), start_of("dk36") + 194, four), "dk36");
    EXPECT_EQ(image.areas.at("dk36").size(), 195u);
}

TEST(ProgramImage, SnapshotAndCompare) {
    ProgramImage image = full_image();
    ProgramImage expected = program_snapshot(image, map());
    // The 66 areas of the map without Setup and System.
    EXPECT_EQ(expected.areas.size(), 64u);
    EXPECT_EQ(expected.get("setup"), nullptr);
    EXPECT_EQ(expected.get("sys"), nullptr);
    EXPECT_TRUE(compare(image, map(), expected).empty());

    // One changed byte and one absent area both count as differences. The result holds labels in
    // map order, and dk3 is key 36 + 3 = 39.
    image.areas["an"][14] ^= 1;
    image.areas.erase("dk3");
    image.areas["sys"][0] ^= 1;  // settings are not part of the comparison
    EXPECT_EQ(compare(image, map(), expected), (std::vector<std::string>{"Analog", "Drum key 39"}));
}

TEST(SyxFile, DefaultFileName) {
    struct Case {
        const char* name;
        const char* file;
    };
    // Spaces around the name are cut off and other characters that are not letters or digits
    // become dashes, so the exclamation mark leaves a dash at the end. A name of nothing but
    // spaces gives the fallback name, as does an image without Program Common, checked last.
    const Case cases[] = {
        {"My Bass!    ", "My-Bass-.syx"},
        {"  Lead 2/3  ", "Lead-2-3.syx"},
        {"            ", "jdxi-program.syx"},
        {"A-B_C.D", "A-B-C-D.syx"},
    };
    for (const auto& c : cases) {
        ProgramImage image;
        image.areas["prog"] = Bytes(31, 0);
        write_area_name(image, map(), "prog", c.name);
        EXPECT_EQ(default_file_name(image, map()), c.file) << c.name;
    }
    EXPECT_EQ(default_file_name(ProgramImage{}, map()), "jdxi-program.syx");
}

TEST(SyxFile, CutSegments) {
    // The first F7 ends nothing and is skipped. F0 1 is given up when the next F0 arrives, the two
    // 9s lie between messages, and F0 5 has no end, which leaves two whole messages.
    Bytes stream = {0x00, 0xF7, 0xF0, 1, 0xF0, 2, 3, 0xF7, 9, 9, 0xF0, 4, 0xF7, 0xF0, 5};
    auto segments = cut_segments(stream);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0], (Bytes{0xF0, 2, 3, 0xF7}));
    EXPECT_EQ(segments[1], (Bytes{0xF0, 4, 0xF7}));
}

// What of a file may go to the unit, and the count of the rest.
TEST(SyxFile, ProgramDataKeepsOnlyWholeProgramDataSets) {
    // Program Common (18 00 00 00), 31 bytes of 5, as the unit sends it: the
    // checksum makes address and data add up to a multiple of 128.
    const Bytes program = [] {
        Bytes m = {0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x12, 0x18, 0x00, 0x00, 0x00};
        // The sum is 0x18 + 31 * 5 = 179, and the checksum 0x4D = 77 brings it to 256, which is 2
        // * 128.
        m.insert(m.end(), 31, 0x05);
        m.insert(m.end(), {0x4D, 0xF7});
        return m;
    }();
    Bytes with_clock = program;
    // One real-time byte goes into the header and one between the checksum and the closing F7.
    // They may stand inside a message and must not count as part of it.
    with_clock.insert(with_clock.begin() + 3, 0xF8);
    with_clock.insert(with_clock.end() - 1, 0xFC);
    Bytes other_model = program;
    // Byte 6 ends the model number in the header. The checksum covers address and data only, so it
    // still fits and the model alone is the reason for refusal.
    other_model[6] = 0x0D;
    Bytes bad_checksum = program;
    // The checksum is the last byte but one, just before F7.
    bad_checksum[bad_checksum.size() - 2] ^= 1;
    const Bytes request = data_request(area_by_id(map(), "an").address, 64);
    const Bytes system = data_set(start_of("sys") + 4, Bytes{0x58});
    // Linear address with a first byte of 1 and a last byte of 4, which lies in Setup.
    const Bytes program_select = data_set((1u << 21) + 4, Bytes{85, 64, 5});
    const Bytes unmapped = data_set(0x10u << 21, Bytes{1});
    // The first byte falls on the last one of Program Common and the second beyond it. merge would
    // drop the overhang, but here the block counts as outside the program as a whole.
    const Bytes past_the_end = data_set(start_of("prog") + 30, Bytes{1, 2});
    const Bytes empty_set = data_set(start_of("prog"), Bytes{});
    // Channel messages and a reset outside F0 and F7. They are skipped without being counted, so
    // they do not show up in the text about what was left out.
    const Bytes notes = {0x90, 0x3C, 0x64, 0xC0, 0x05, 0xFF};
    const Bytes cut(program.begin(), program.begin() + 20);
    // Takes pointers so that a row can repeat and reorder the pieces without copying them into the
    // list first.
    auto join = [](std::initializer_list<const Bytes*> parts) {
        Bytes out;
        for (const Bytes* p : parts) out.insert(out.end(), p->begin(), p->end());
        return out;
    };
    struct Case {
        const char* what;
        Bytes file;
        // Expected counts: data sets to be used, valid sets outside the program, and messages that
        // are no valid set. A message broken off by the next F0 goes into the last count, while
        // one broken off by the end of the file sets cut_at_end instead.
        size_t kept, outside, not_data_sets;
        bool cut_at_end;
        const char* left_out;
    };
    const Case cases[] = {
        {"empty", {}, 0, 0, 0, false, ""},
        {"a program block", program, 1, 0, 0, false, ""},
        {"real-time bytes inside it", with_clock, 1, 0, 0, false, ""},
        {"notes and a reset between messages", join({&notes, &program, &notes}), 1, 0, 0, false, ""},
        {"System, Setup, no area, past the area's end", join({&system, &program_select, &unmapped, &past_the_end}),
         0, 4, 0, false, "(4 blocks outside the program were left out)"},
        {"another model, a bad checksum, a request, an empty data set",
         join({&other_model, &bad_checksum, &request, &empty_set}), 0, 0, 4, false,
         "(4 messages that are not valid JD-Xi data were left out)"},
        {"cut by the next message", join({&cut, &program}), 1, 0, 1, false,
         "(1 message that is not valid JD-Xi data was left out)"},
        {"cut at the end", join({&program, &cut}), 1, 0, 0, true, "(a message cut off at the end was left out)"},
        {"one of each", join({&system, &other_model, &program, &cut}), 1, 1, 1, true,
         "(1 block outside the program, 1 message that is not valid JD-Xi data and a message cut off at the end "
         "were left out)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramData data = program_data(c.file, map());
        // Fatal, along with the next check, because the loop subscripts both lists; sets[i] and
        // messages[i] describe the same block.
        ASSERT_EQ(data.sets.size(), c.kept);
        ASSERT_EQ(data.messages.size(), c.kept);
        for (size_t i = 0; i < c.kept; ++i) {
            // One expected value serves all rows, because the program block is the only valid set
            // used in them. 0x18 << 21 is its address with seven bits to a byte.
            EXPECT_EQ(data.sets[i], (DataSet{0x18u << 21, Bytes(31, 5)}));
            EXPECT_EQ(data.messages[i], program);  // built afresh: no real-time bytes
        }
        EXPECT_EQ(data.outside_program, c.outside);
        EXPECT_EQ(data.not_data_sets, c.not_data_sets);
        EXPECT_EQ(data.cut_at_end, c.cut_at_end);
        EXPECT_EQ(left_out_text(data), c.left_out);
    }
}

TEST_F(TempDir, SaveThenLoadGivesTheSameProgram) {
    ProgramImage image = full_image();
    auto path = dir / "program.syx";
    EXPECT_EQ(save_syx(image, map(), path), (Status{StatusKind::success, "Saved " + path.string()}));

    auto file = util::read_file(path);
    ASSERT_TRUE(file.bytes);
    auto segments = cut_segments(*file.bytes);
    ASSERT_EQ(segments.size(), 64u);
    // One message per program area, in map order.
    size_t k = 0;
    for (const auto& a : map().areas) {
        // k moves on for program areas only, so the segments stay in step with the map while Setup
        // and System are passed over.
        if (!is_program_area(a)) continue;
        auto set = parse_data_set(segments[k++]);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->address, a.address.linear());
        EXPECT_EQ(set->data, image.areas.at(a.id));
    }

    ProgramImage fresh;
    // The last argument says whether the unit is connected. Without it the data is merged just the
    // same and the send list stays empty.
    SyxLoad load = load_syx(fresh, map(), path, false);
    EXPECT_EQ(load.status, (Status{StatusKind::success, "Loaded 64 blocks (not connected, so nothing was sent)."}));
    EXPECT_TRUE(load.send.empty());
    // Compared with the snapshot and not with the whole image, since Setup and System are not
    // written to the file.
    EXPECT_EQ(fresh, program_snapshot(image, map()));
}

TEST_F(TempDir, SavingReplacesTheFileButNeverWithNothing) {
    auto path = write("x.syx", Bytes(100, 0x55));
    EXPECT_EQ(save_syx(full_image(), map(), path).kind, StatusKind::success);
    EXPECT_EQ(util::read_file(path).bytes, syx_bytes(full_image(), map()));
    // No temporary files are left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

    // Nothing to save (no areas, or only Setup and System): the file stays as it was.
    path = write("y.syx", Bytes(100, 0x55));
    // Two areas with data, neither of them part of a program, so this must be treated like an
    // empty image.
    ProgramImage system_only;
    system_only.areas["setup"] = Bytes(area_by_id(map(), "setup").size, 1);
    system_only.areas["sys"] = Bytes(area_by_id(map(), "sys").size, 1);
    for (const ProgramImage& image : {ProgramImage{}, system_only}) {
        EXPECT_EQ(save_syx(image, map(), path),
                  (Status{StatusKind::error, "Nothing to save: read the JD-Xi or load a .syx file first."}));
        EXPECT_EQ(util::read_file(path).bytes, Bytes(100, 0x55));
    }
    // The same refusal with a path that does not exist yet: no empty file may appear there.
    EXPECT_FALSE(std::filesystem::exists(dir / "z.syx"));
    save_syx(ProgramImage{}, map(), dir / "z.syx");
    EXPECT_FALSE(std::filesystem::exists(dir / "z.syx"));
}

TEST_F(TempDir, SaveFailureLeavesTheStatusAndNoFile) {
    // The parent directory does not exist, so the file cannot be created. The system's reason
    // follows the fixed start of the text, and only that start is compared.
    auto status = save_syx(full_image(), map(), dir / "missing-folder" / "x.syx");
    EXPECT_EQ(status.kind, StatusKind::error);
    EXPECT_EQ(status.text.rfind("Could not save: ", 0), 0u) << status.text;
}

TEST_F(TempDir, LoadingBadFilesChangesNothing) {
    ProgramImage image = full_image();
    // Copied before the loads, so that a partial merge would show as a difference.
    const ProgramImage before = image;
    Bytes foreign = sysex_message(command_dt1, Bytes{0x18, 0, 0, 0, 1, 2});
    foreign[6] = 0x0D;  // another model
    Bytes truncated = data_set(start_of("prog"), Bytes(31, 1));
    // Cuts off the closing F7, so no whole message is left.
    truncated.resize(20);
    // 0x80 has its top bit set and cannot be a data byte, so the message is refused.
    Bytes high_data = data_set(start_of("prog"), Bytes{1, 0x80, 2});
    struct Case {
        const char* what;
        Bytes content;
    };
    const Case cases[] = {
        {"empty", {}},
        {"garbage", Bytes{1, 2, 3, 0xF7, 0xF7, 0x80}},
        {"other model", foreign},
        {"truncated", truncated},
        {"a data byte of 80 or more", high_data},
    };
    for (const auto& c : cases) {
        // Loaded as if connected, to show that a bad file also leads to nothing being sent.
        auto load = load_syx(image, map(), write("bad.syx", c.content), true);
        EXPECT_EQ(load.status, (Status{StatusKind::error, "That file has no JD-Xi data in it."})) << c.what;
        EXPECT_TRUE(load.send.empty());
        EXPECT_FALSE(load.expected);
        EXPECT_EQ(image, before) << c.what;
    }
    auto missing = load_syx(image, map(), dir / "nope.syx", true);
    EXPECT_EQ(missing.status.kind, StatusKind::error);
    EXPECT_EQ(missing.status.text, "Could not read: No such file or directory");
    EXPECT_EQ(image, before);
    // Larger than any program file could be (valid data sets at its start):
    // refused before it is read.
    Bytes huge = data_set(start_of("prog"), Bytes(31, 1));
    // One byte over the limit. The valid data set at the start would be loaded if the size were
    // not checked first.
    huge.resize(size_t(largest_program_file) + 1, 0);
    auto large = load_syx(image, map(), write("huge.syx", huge), true);
    EXPECT_EQ(large.status.kind, StatusKind::error);
    EXPECT_EQ(large.status.text.rfind("Could not read: larger than ", 0), 0u) << large.status.text;
    EXPECT_TRUE(large.send.empty());
    EXPECT_EQ(image, before);
}

TEST_F(TempDir, LoadKeepsTheValidMessagesAmongBadOnes) {
    Bytes good1 = data_set(start_of("an"), Bytes(64, 3));
    Bytes bad = data_set(start_of("d1c"), Bytes(64, 4));
    // Spoils the checksum only, so this message must drop out while its neighbours stay.
    bad[bad.size() - 2] ^= 1;
    // Writes byte 22 of Program Common, which is what makes the load add the vocal-effect message
    // at the end.
    Bytes good2 = data_set(start_of("prog") + 22, Bytes{2});
    Bytes file = {0x11, 0x22};
    for (const auto* m : {&good1, &bad, &good2}) {
        file.insert(file.end(), m->begin(), m->end());
        file.push_back(0x00);
    }
    // Ten bytes of a good message without an end. It is reported as cut off and not counted with
    // the invalid ones.
    file.insert(file.end(), good1.begin(), good1.begin() + 10);  // cut-off last message

    ProgramImage image;
    auto load = load_syx(image, map(), write("mixed.syx", file), true);
    EXPECT_TRUE(load.merged);
    EXPECT_EQ(image.get("d1c"), nullptr);
    EXPECT_EQ(image.areas.at("an"), Bytes(64, 3));
    // Connected: the kept messages as they stand, then the vocal-effect message.
    ASSERT_EQ(load.send.size(), 3u);
    EXPECT_EQ(load.send[0], good1);
    EXPECT_EQ(load.send[1], good2);
    // Equal to the message before it, because the merged image now holds 2 at byte 22, the value
    // the file put there.
    EXPECT_EQ(load.send[2], data_set(start_of("prog") + 22, Bytes{2}));
    ASSERT_TRUE(load.expected);
    EXPECT_EQ(load.expected->areas.size(), 2u);  // "an" and the zero-filled "prog"
    EXPECT_EQ(load.left_out,
              "(1 message that is not valid JD-Xi data and a message cut off at the end were left out)");
}

// Only program data sets are merged and sent, as clean DT1s: System, Setup
// (a program select) and real-time bytes inside a message never reach the unit.
TEST_F(TempDir, LoadTakesOnlyProgramData) {
    const Bytes analog = data_set(start_of("an"), Bytes(64, 3));
    Bytes analog_with_clock = analog;
    // One byte goes into the address and one into the data; the message sent must equal the one
    // without them.
    analog_with_clock.insert(analog_with_clock.begin() + 9, 0xF8);
    analog_with_clock.insert(analog_with_clock.begin() + 30, 0xFF);
    // A valid System message: 0x02 + 0x04 + 0x58 is 94, and the checksum 0x22 = 34 makes it 128.
    // It is left out for its address and not for a fault.
    const Bytes key_shift = {0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x12, 0x02, 0x00, 0x00, 0x04, 0x58, 0x22, 0xF7};
    const Bytes program_select = data_set((1u << 21) + 4, Bytes{85, 64, 5});
    const Bytes vocal = data_set(start_of("prog") + 22, Bytes{2});
    Bytes file;
    const Bytes* const parts[] = {&analog_with_clock, &key_shift, &program_select, &vocal};
    for (const Bytes* m : parts) file.insert(file.end(), m->begin(), m->end());
    const auto path = write("mixed.syx", file);

    ProgramImage image;
    auto load = load_syx(image, map(), path, true);
    // The cleaned analog block, the byte from the file, and the vocal-effect message added after a
    // load that wrote byte 22.
    EXPECT_EQ(load.send, (std::vector<Bytes>{analog, vocal, vocal}));
    EXPECT_EQ(load.left_out, "(2 blocks outside the program were left out)");
    EXPECT_EQ(image.get("sys"), nullptr);
    EXPECT_EQ(image.get("setup"), nullptr);
    EXPECT_EQ(image.areas.at("an"), Bytes(64, 3));

    ProgramImage offline;
    load = load_syx(offline, map(), path, false);
    // Two blocks were loaded, yet 63 count as lacking: the analog area is there in full, but
    // Program Common got one byte of its 31.
    EXPECT_EQ(load.status, (Status{StatusKind::success, "Loaded 2 blocks (not connected, so nothing was sent). "
                                                        "(2 blocks outside the program were left out) "
                                                        "(63 of the 64 program blocks are not in the file)"}));
    // Being connected changes what is sent, not what is merged.
    EXPECT_EQ(offline, image);

    // Only blocks outside the program: nothing to load.
    Bytes outside = key_shift;
    outside.insert(outside.end(), program_select.begin(), program_select.end());
    load = load_syx(image, map(), write("outside.syx", outside), true);
    // The text differs from the one for a file without valid messages: these are valid but belong
    // to no part of the program.
    EXPECT_EQ(load.status, (Status{StatusKind::error, "That file has no JD-Xi program data in it."}));
    EXPECT_TRUE(load.send.empty());
}

// The vocal effect is sent again only when the file itself wrote Program
// Common's byte 22; its value is the merged image's.
// A file that does not carry a whole program says which parts it lacks: they
// stay as they were in the unit and in the window.
TEST(SyxFile, LackingBlocksAreNamed) {
    const ProgramImage whole = full_image();
    // One full-size data set per program area in map order; the cases below are made from it by
    // leaving out or replacing entries.
    std::vector<DataSet> all;
    for (const auto& a : map().areas)
        if (is_program_area(a)) all.push_back({a.address.linear(), whole.areas.at(a.id)});
    // Copies the sets except those that start at one of the given areas.
    auto without = [&](std::initializer_list<const char*> ids) {
        std::vector<DataSet> sets;
        for (const auto& set : all)
            if (std::ranges::none_of(ids, [&](const char* id) { return start_of(id) == set.address; }))
                sets.push_back(set);
        return sets;
    };
    // The second half comes first, so coverage must be worked out from both sets together and not
    // depend on their order.
    auto analog_in_halves = without({"an"});
    analog_in_halves.push_back({start_of("an") + 32, Bytes(32, 1)});
    analog_in_halves.push_back({start_of("an"), Bytes(32, 2)});
    auto analog_half = without({"an"});
    // 63 bytes of 64: an area counts as present only when the whole of it is covered.
    analog_half.push_back({start_of("an"), Bytes(63, 2)});
    struct Case {
        const char* what;
        std::vector<DataSet> sets;
        std::string text;
    };
    const Case cases[] = {
        {"a whole program", all, ""},
        {"one area missing", without({"an"}), "(not in the file: Analog)"},
        {"an area in two halves", analog_in_halves, ""},
        {"an area one byte short", analog_half, "(not in the file: Analog)"},
        {"several, in map order", without({"an", "prog"}), "(not in the file: Program, Analog)"},
        {"only one area", {all.front()}, "(63 of the 64 program blocks are not in the file)"},
    };
    // Two lacking areas are still named, while 63 are given as a number. An empty text means that
    // nothing is lacking.
    for (const auto& c : cases) EXPECT_EQ(lacking_text(lacking_areas(c.sets, map()), map()), c.text) << c.what;
}

TEST(SyxFile, VocalEffectMessageOnlyWhenTheFileCarriedIt) {
    const uint32_t prog = start_of("prog");
    // Address 18 00 00 16 is byte 22 of Program Common. 0x18 + 0x16 + 0x01 is 47, and the checksum
    // 0x51 = 81 makes it 128.
    const Bytes vocal_on = {0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x12, 0x18, 0x00, 0x00, 0x16, 0x01, 0x51, 0xF7};
    Bytes foreign = data_set(prog + 22, Bytes{1});
    foreign[6] = 0x0D;  // another model
    struct Case {
        const char* what;
        Bytes kept;
        size_t prog_size;  // of the image's Program Common; 0: absent
        bool appended;
    };
    // The first two values show what the message covers: four bytes from 19 reach 22 and count,
    // four bytes from 18 end at 21 and do not. The last two rows cover byte 22, but the image has
    // no value there to send.
    const Case cases[] = {
        {"another area only", data_set(start_of("an"), Bytes(64, 3)), 31, false},
        {"four bytes that stop short of it", data_set(prog + 10, Bytes(4, 1)), 31, false},
        {"four bytes ending on it", data_set(prog + 19, Bytes(4, 1)), 31, true},
        {"four bytes ending just before it", data_set(prog + 18, Bytes(4, 1)), 31, false},
        {"the byte alone", data_set(prog + 22, Bytes{1}), 31, true},
        {"the byte after it", data_set(prog + 23, Bytes{1}), 31, false},
        {"the whole area", data_set(prog, Bytes(31, 1)), 31, true},
        {"another model's message at its address", foreign, 31, false},
        {"an area too short to hold it", data_set(prog, Bytes(31, 1)), 22, false},
        {"no Program Common in the image", data_set(prog + 22, Bytes{1}), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramImage image;
        if (c.prog_size) {
            image.areas["prog"] = Bytes(c.prog_size, 0);
            // Index 22 needs at least 23 bytes. The value 1 is what the added message has to
            // carry, as it is taken from the image.
            if (c.prog_size > 22) image.areas["prog"][22] = 1;
        }
        auto out = messages_after_load({c.kept}, image);
        ASSERT_EQ(out.size(), c.appended ? 2u : 1u);
        EXPECT_EQ(out[0], c.kept);
        if (c.appended) {
            EXPECT_EQ(out[1], vocal_on);
        }
    }
}

TEST_F(TempDir, LoadingPartOfProgramCommonLeavesTheVocalEffectAlone) {
    // The image holds a value at byte 22 from the start, so its presence alone must not trigger
    // the extra message. The file writes bytes 10 to 13.
    ProgramImage image = full_image();
    Bytes four = data_set(start_of("prog") + 10, Bytes{1, 2, 3, 4});
    auto load = load_syx(image, map(), write("four.syx", four), true);
    EXPECT_EQ(load.send, std::vector<Bytes>{four});
}

// Streams of random bytes, rich in the bytes that matter (F0, F7, real-time
// bytes, pieces of the JD-Xi header): decoding never reads out of bounds, and
// the image only ever holds areas of the map at their own sizes.
TEST(SyxFile, RandomStreamsNeverBreakTheImage) {
    // A fixed seed, so the generator gives the same sequence on each run and a failure can be
    // looked at again.
    std::mt19937 random(20261216);
    const Bytes header = {0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x0E, 0x12};
    const uint32_t prog = start_of("prog");
    for (int round = 0; round < 3000; ++round) {
        Bytes stream;
        // A lower bound for when to stop adding: the last piece may carry the stream past it.
        size_t length = random() % 400;
        while (stream.size() < length) {
            switch (random() % 6) {
                // Between none and all eight bytes of the header, so that messages break off at
                // different points. An empty piece is harmless, as the loop simply goes on.
                case 0: stream.insert(stream.end(), header.begin(), header.begin() + long(random() % 9)); break;
                case 1: stream.push_back(0xF7); break;
                case 2: stream.push_back(uint8_t(0xF8 + random() % 8)); break;
                case 3: {  // a valid message now and then, at a random address near the program
                    // Addresses from 0 to 299 past the start of Program Common reach that area,
                    // the vocal area at 128, the start of efx1 at 256 and the gaps between them.
                    // Lengths from 0 to 39 include empty sets and sets that run over an area's
                    // end.
                    Bytes m = data_set(prog + uint32_t(random() % 300), Bytes(random() % 40, uint8_t(random() & 0x7F)));
                    stream.insert(stream.end(), m.begin(), m.end());
                    break;
                }
                default: stream.push_back(uint8_t(random())); break;
            }
        }
        ProgramImage image;
        for (const auto& segment : cut_segments(stream)) {
            // Fatal checks, since parsing relies on a segment that begins with F0 and ends with
            // F7.
            ASSERT_EQ(segment.front(), 0xF0);
            ASSERT_EQ(segment.back(), 0xF7);
            // Most segments do not parse and are skipped. The result of merge is not looked at,
            // because an address in a gap rightly finds no area.
            if (auto set = parse_data_set(segment)) merge(image, map(), set->address, set->data);
        }
        for (const auto& [id, bytes] : image.areas) {
            const Area* area = find_area(map(), id);
            ASSERT_NE(area, nullptr) << id;
            // Holds even when a few bytes were merged, because an area is created at its full size
            // and writes beyond its end are dropped.
            ASSERT_EQ(bytes.size(), area->size) << id;
        }
    }
}
