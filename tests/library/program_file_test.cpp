// What the library reads from a file, how it tells programs apart, and the
// file names it makes from program names.
#include <gmock/gmock.h>

#include "library/digest.hpp"
#include "library/program_file.hpp"
#include "library_fixture.hpp"
#include "params/sysex.hpp"

namespace library_test {
namespace {

// The table fixes the rules together: separators, wildcards and control characters become
// underscores, trailing dots and spaces go, and a leading dot is replaced. A name with nothing
// left becomes "Untitled". A Windows device name gets an underscore in either case, but only as
// the whole name, so "Console" stays. The limit of 64 counts bytes: after 63 x's the two-byte
// character would end at byte 65, so it is dropped whole.
TEST(SafeFileStem, KeepsWhatEveryFileSystemTakes) {
    const struct {
        std::string name;
        std::string stem;
    } cases[] = {
        {"Bass", "Bass"},
        {"Deep Bass 2", "Deep Bass 2"},
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"tab\there\x01", "tab_here_"},
        {"Pad...", "Pad"},
        {"Pad . . ", "Pad"},
        {".hidden", "_hidden"},
        {"", "Untitled"},
        {"   ", "Untitled"},
        {"...", "Untitled"},
        {"CON", "CON_"},
        {"lpt1", "lpt1_"},
        {"Console", "Console"},
        {std::string(70, 'x'), std::string(64, 'x')},
        // Cut before a character of several bytes rather than inside it.
        {std::string(63, 'x').append("\xC3\xA9tail"), std::string(63, 'x')},
        {"Brass ", "Brass"},
    };
    for (const auto& c : cases) EXPECT_EQ(library::safe_file_stem(c.name), c.stem) << c.name;
}

TEST(ProgramHash, IsTheProgramsBytesAndOnlyThem) {
    EXPECT_EQ(library::sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string abc = "abc";
    EXPECT_EQ(library::sha256_hex({reinterpret_cast<const uint8_t*>(abc.data()), abc.size()}),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 120 bytes: a whole block, then a tail that needs two more.
    const std::string two_blocks(120, 'a');
    // 120 - 64 leaves 56 bytes. The padding's marker byte and 8-byte length make that 65, one more
    // than a block holds, so the length lands in a third block.
    EXPECT_EQ(library::sha256_hex({reinterpret_cast<const uint8_t*>(two_blocks.data()), two_blocks.size()}),
              "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c");

    const auto bass = program("Bass");
    EXPECT_EQ(library::program_hash(bass, map()), library::program_hash(program("Bass"), map()));
    EXPECT_NE(library::program_hash(bass, map()), library::program_hash(program("Bass2"), map()));
    // The unit's settings are not part of the program.
    auto with_setup = bass;
    // The size comes from the map, so the image carries a complete settings area and still has to
    // hash the same as one without it.
    with_setup.areas["setup"] = std::vector<uint8_t>(params::area_by_id(map(), "setup").size, 1);
    EXPECT_EQ(library::program_hash(with_setup, map()), library::program_hash(bass, map()));
}

// The suite name goes into the temporary folder's name, so these cases get folders of their own.
class ProgramFiles : public LibraryTest {};

TEST_F(ProgramFiles, SaysWhyAFileIsNotAProgram) {
    // SetUp makes only the root, and no library is opened here to create the folder.
    fs::create_directories(folder);
    const auto& setup = params::area_by_id(map(), "setup");
    const auto& tone = params::area_by_id(map(), "d1c");
    // Each case gets one step further than the one before: no messages at all, a sound message for
    // the settings only, then tone data without the Program block.
    const auto setup_only = params::data_set(setup.address.linear(), std::vector<uint8_t>(4, 0));
    const auto tone_only = params::data_set(tone.address.linear(), std::vector<uint8_t>(12, 'A'));
    const struct {
        const char* file;
        std::vector<uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"words.syx", {'h', 'i'}, "not a JD-Xi program (no JD-Xi data in it)"},
        {"setup.syx", setup_only, "not a JD-Xi program (no program data in it)"},
        {"tone.syx", tone_only, "not a JD-Xi program (no Program block in it)"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(util::write_file_atomic(folder / c.file, c.bytes), std::nullopt);
        const auto read = library::read_program_file(map(), folder / c.file);
        EXPECT_FALSE(read.image) << c.file;
        EXPECT_EQ(read.error, c.error);
    }
    // Only the start is compared, because the reason in the brackets is left open.
    EXPECT_THAT(library::read_program_file(map(), folder / "missing.syx").error,
                ::testing::StartsWith("could not be read ("));

    const auto bytes = params::syx_bytes(program("Bass"), map());
    ASSERT_EQ(util::write_file_atomic(folder / "bass.syx", bytes), std::nullopt);
    const auto read = library::read_program_file(map(), folder / "bass.syx");
    ASSERT_TRUE(read.image);
    EXPECT_EQ(*read.image, program("Bass"));
    EXPECT_EQ(read.error, "");
}

TEST(ProgramName, IsChangedInTheFileAndNothingElse) {
    const auto bass = program("Bass");
    const auto& sys = params::area_by_id(map(), "sys");
    const auto setting = params::data_set(sys.address.linear(), std::vector<uint8_t>{5, 6, 7});
    std::vector<uint8_t> file = params::syx_bytes(bass, map());
    file.insert(file.end(), setting.begin(), setting.end());
    file.push_back(0x42);  // a stray byte between messages

    const auto renamed = library::with_program_name(file, bass, map(), "Fat Bass");
    const auto read = library::program_from_bytes(renamed, map());
    ASSERT_TRUE(read.image);
    EXPECT_EQ(params::area_name(*read.image, map(), "prog"), "Fat Bass");
    EXPECT_EQ(*read.image, program("Fat Bass"));
    // Equal sizes show the name was replaced in place, and keep the byte-by-byte loop below within
    // both buffers.
    ASSERT_EQ(renamed.size(), file.size());
    // Only the name's message differs: its name bytes and its checksum.
    size_t differing = 0;
    for (size_t i = 0; i < file.size(); ++i) differing += file[i] != renamed[i];
    // An upper bound: 8 name bytes and 1 checksum make 9, and letters the two names share at the
    // same position lower the count.
    EXPECT_LE(differing, std::string("Fat Bass").size() + 1);
    // The settings message ends one byte before the end, ahead of the stray byte, hence the extra
    // 1.
    EXPECT_TRUE(std::equal(setting.begin(), setting.end(), renamed.end() - std::ptrdiff_t(setting.size()) - 1));

    // A file whose program lacks the name's bytes gets them at its end.
    const auto& common = params::area_by_id(map(), "prog");
    // Data starting 20 bytes into the Program block is enough for the file to be read as a
    // program, though it holds no name.
    const auto tail = params::data_set(common.address.linear() + 20, std::vector<uint8_t>(4, 1));
    const auto part = library::program_from_bytes(tail, map());
    ASSERT_TRUE(part.image);
    const auto named = library::with_program_name(tail, *part.image, map(), "Short");
    // The old bytes must come first and unchanged, with the name's message after them.
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), named.begin()));
    EXPECT_EQ(params::area_name(*library::program_from_bytes(named, map()).image, map(), "prog"), "Short");
}

}  // namespace
}  // namespace library_test
