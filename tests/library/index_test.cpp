// The folder is the truth and the index follows it: files added, changed and
// removed behind the library's back, the index lost or damaged, the same
// program twice, files that are not programs.
#include <gmock/gmock.h>

#include "library/library.hpp"
#include "library_fixture.hpp"

namespace library_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST_F(LibraryTest, OpeningMakesTheFolderAndItsIndex) {
    auto lib = open();
    ASSERT_TRUE(lib);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::exists(folder / ".synthdesk-index.sqlite"));
    EXPECT_EQ(lib->size(), 0u);
    EXPECT_EQ(lib->folder(), folder);
}

TEST_F(LibraryTest, RefreshFollowsFilesAddedChangedAndRemovedBehindItsBack) {
    auto lib = open_with({{"Bass.syx", "Bass"}, {"Lead.syx", "Lead"}});
    ASSERT_TRUE(lib);
    ASSERT_EQ(lib->size(), 2u);
    const auto bass = named(*lib, "Bass");
    EXPECT_EQ(bass.source, "file");
    EXPECT_FALSE(bass.added.empty());
    ASSERT_EQ(lib->set_tags(bass.id, {"warm", "low"}), std::nullopt);
    ASSERT_EQ(lib->set_notes(bass.id, "from the demo"), std::nullopt);

    put("Pads/Pad.syx", program("Pad", {"Strings", "", "", ""}));  // added
    put("Bass.syx", program("Bass 2"), 5);                           // changed: another program now
    fs::remove(folder / "Lead.syx");                                 // removed
    const auto report = lib->refresh();
    EXPECT_EQ(report.added, 1u);
    EXPECT_EQ(report.broken, 0u);
    EXPECT_THAT(names(lib->search({})), ElementsAre("Bass 2", "Pad"));

    const auto changed = named(*lib, "Bass 2");
    EXPECT_EQ(changed.id, bass.id);
    EXPECT_THAT(changed.tags, ElementsAre("low", "warm"));
    EXPECT_EQ(changed.notes, "from the demo");
    EXPECT_THAT(paths(named(*lib, "Pad")), ElementsAre("Pads/Pad.syx"));
    EXPECT_EQ(named(*lib, "Pad").tones[0], "Strings");

    // Nothing changed: nothing read again.
    size_t read = 0;
    const auto again = lib->refresh([&](size_t, size_t total) {
        read = total;
        return true;
    });
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(again.added + again.duplicates + again.broken, 0u);
}

// A file a backup wrote tells where it came from: the slot and the day.
TEST_F(LibraryTest, ABackupsFilesSayTheirSlotAndDay) {
    put("Backup 2026-12-17 10-55/E05 SOFT PAD.syx", program("SOFT PAD"));
    put("Backup 2026-12-17 10-55/notes about it.syx", program("NOTES"));
    put("E05 LOOSE.syx", program("LOOSE"));
    auto lib = open();
    EXPECT_EQ(named(*lib, "SOFT PAD").source, "E05 2026-12-17");
    EXPECT_EQ(named(*lib, "NOTES").source, "file");
    EXPECT_EQ(named(*lib, "LOOSE").source, "file");
}

TEST_F(LibraryTest, WhatTheUserSaidOutlivesALostIndex) {
    {
        auto lib = open_with({{"Bass.syx", "Bass"}, {"Sub/Lead.syx", "Lead"}, {"Sub/Keys.syx", "Keys"}});
        ASSERT_TRUE(lib);
        ASSERT_EQ(lib->set_tags(named(*lib, "Bass").id, {"dark"}), std::nullopt);
        ASSERT_EQ(lib->set_favourite(named(*lib, "Lead").id, true), std::nullopt);
        ASSERT_EQ(lib->set_notes(named(*lib, "Keys").id, "for the second set"), std::nullopt);
    }
    EXPECT_TRUE(fs::exists(folder / ".synthdesk.json"));
    EXPECT_TRUE(fs::exists(folder / "Sub" / ".synthdesk.json"));
    // The index goes, and a file is renamed meanwhile: its bytes still find it.
    fs::remove(folder / ".synthdesk-index.sqlite");
    fs::rename(folder / "Sub/Keys.syx", folder / "Sub/Keys old.syx");

    auto lib = open();
    ASSERT_TRUE(lib);
    EXPECT_THAT(lib->take_notices(), IsEmpty());
    EXPECT_THAT(named(*lib, "Bass").tags, ElementsAre("dark"));
    EXPECT_TRUE(named(*lib, "Lead").favourite);
    EXPECT_EQ(named(*lib, "Keys").notes, "for the second set");
    EXPECT_FALSE(named(*lib, "Keys").favourite);
}

TEST_F(LibraryTest, TheSameProgramTwiceIsOneEntryWithTwoPaths) {
    auto lib = open_with({{"Bass.syx", "Bass"}, {"Backup/Bass.syx", "Bass"}});
    ASSERT_TRUE(lib);
    ASSERT_EQ(lib->size(), 1u);
    EXPECT_THAT(paths(named(*lib, "Bass")), ElementsAre("Backup/Bass.syx", "Bass.syx"));

    // One copy goes: the entry stays with the other.
    fs::remove(folder / "Bass.syx");
    lib->refresh();
    EXPECT_THAT(paths(named(*lib, "Bass")), ElementsAre("Backup/Bass.syx"));
}

TEST_F(LibraryTest, AFileThatIsNotAProgramIsSkippedSaidAndLeftAlone) {
    put("Bass.syx", program("Bass"));
    fs::create_directories(folder / "Odd");
    const struct {
        const char* rel;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"Odd/text.syx", "hello", "not a JD-Xi program (no JD-Xi data in it)"},
        {"Odd/empty.syx", "", "not a JD-Xi program (no JD-Xi data in it)"},
        // A data set of another Roland unit (model 00 00 00 0F).
        {"Odd/other.syx", std::string("\xF0\x41\x10\x00\x00\x00\x0F\x12\x18\x00\x00\x00\x41\x27\xF7", 15),
         "not a JD-Xi program (no JD-Xi data in it)"},
    };
    for (const auto& c : cases) std::ofstream(folder / c.rel, std::ios::binary) << c.bytes;

    auto lib = open();
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib->size(), 1u);
    const auto notices = lib->take_notices();
    for (const auto& c : cases) {
        EXPECT_THAT(notices, ::testing::Contains(std::string(c.rel) + ": " + c.reason));
        EXPECT_EQ(file_text(folder / c.rel), c.bytes) << c.rel;
    }
    const auto report = lib->refresh();
    EXPECT_EQ(report.broken, std::size(cases));

    // A program file spoiled behind the library's back leaves the index, and the folder.
    std::ofstream(folder / "Bass.syx", std::ios::binary) << "spoiled";
    fs::last_write_time(folder / "Bass.syx", fs::last_write_time(folder / "Bass.syx") + std::chrono::seconds(5));
    lib->refresh();
    EXPECT_EQ(lib->size(), 0u);
    EXPECT_EQ(file_text(folder / "Bass.syx"), "spoiled");
}

TEST_F(LibraryTest, ADamagedOrForeignIndexIsMadeAgainFromTheFiles) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"not a database", "this is not SQLite at all, just some text that is long enough to look like a header"},
        {"a database cut short", std::string("SQLite format 3\0", 16) + std::string(200, '\x01')},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        put("Bass.syx", program("Bass"));
        {
            auto lib = open();
            ASSERT_TRUE(lib);
            ASSERT_EQ(lib->set_tags(named(*lib, "Bass").id, {"kept"}), std::nullopt);
        }
        std::ofstream(folder / ".synthdesk-index.sqlite", std::ios::binary | std::ios::trunc) << c.bytes;
        const std::string before = file_text(folder / "Bass.syx");
        auto lib = open();
        ASSERT_TRUE(lib);
        EXPECT_EQ(lib->size(), 1u);
        EXPECT_THAT(named(*lib, "Bass").tags, ElementsAre("kept"));
        EXPECT_EQ(file_text(folder / "Bass.syx"), before);
    }
}

TEST_F(LibraryTest, ABrokenSidecarIsSetAsideAndSaid) {
    put("Bass.syx", program("Bass"));
    fs::create_directories(folder);
    std::ofstream(folder / ".synthdesk.json") << "{ \"Bass.syx\": { \"tags\": [";
    auto lib = open();
    ASSERT_TRUE(lib);
    EXPECT_THAT(lib->take_notices(),
                ElementsAre(AllOf(HasSubstr(".synthdesk.json: could not be read (not JSON)"),
                                  HasSubstr("kept as .synthdesk.json.broken"))));
    EXPECT_EQ(file_text(folder / ".synthdesk.json.broken"), "{ \"Bass.syx\": { \"tags\": [");
    EXPECT_EQ(lib->size(), 1u);
    // The next edit writes a sound sidecar beside the one set aside.
    ASSERT_EQ(lib->set_tags(named(*lib, "Bass").id, {"ok"}), std::nullopt);
    EXPECT_THAT(file_text(folder / ".synthdesk.json"), HasSubstr("\"ok\""));
    EXPECT_TRUE(fs::exists(folder / ".synthdesk.json.broken"));
}

TEST_F(LibraryTest, AFolderThatCannotBeMadeIsRefusedWithTheReason) {
    std::ofstream(root / "a file") << "in the way";
    std::string error;
    auto lib = library::Library::open(shared_map(), root / "a file" / "library", error);
    EXPECT_FALSE(lib);
    EXPECT_THAT(error, HasSubstr("Could not create the library folder "));
    EXPECT_EQ(file_text(root / "a file"), "in the way");
}

}  // namespace
}  // namespace library_test
