// The folder is the truth and the index follows it: files added, changed and
// removed behind the library's back, the index lost or damaged, the same
// program twice, files that are not programs.
#include <gmock/gmock.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "library/library.hpp"
#include "library/sidecar.hpp"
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
    fs::remove(folder / "Lead.syx");                                 // removed: shown as missing
    const auto report = lib->refresh();
    EXPECT_EQ(report.added, 1u);
    EXPECT_EQ(report.broken, 0u);
    EXPECT_THAT(names(lib->search({})), ElementsAre("Bass 2", "Lead", "Pad"));
    EXPECT_TRUE(named(*lib, "Lead").missing);
    EXPECT_FALSE(named(*lib, "Pad").missing);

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

// The sidecar's word for what is said of a file.
std::vector<std::string> sidecar_tags(const fs::path& dir, const std::string& file) {
    std::string why;
    const auto sidecar = library::parse_sidecar(file_text(dir / ".synthdesk.json"), why);
    if (!sidecar || !sidecar->count(file)) return {};
    return sidecar->at(file).tags;
}

// What another computer (or a sync) writes into a sidecar.
void edit_sidecar(const fs::path& dir, const std::function<void(library::Sidecar&)>& change) {
    std::string why;
    auto sidecar = library::parse_sidecar(file_text(dir / ".synthdesk.json"), why);
    ASSERT_TRUE(sidecar) << why;
    change(*sidecar);
    std::ofstream(dir / ".synthdesk.json", std::ios::trunc) << library::sidecar_text(*sidecar);
}

TEST_F(LibraryTest, TheSidecarsAreTheTruthTheIndexFollowsThem) {
    // An index copied from another library (a sync, a restored backup) says
    // other things of the same files: this library's sidecar wins.
    const fs::path other = root / "other";
    {
        auto lib = open_with({{"Bass.syx", "Bass"}, {"Lead.syx", "Lead"}});
        ASSERT_TRUE(lib);
        ASSERT_EQ(lib->set_tags(named(*lib, "Bass").id, {"mine"}), std::nullopt);
        ASSERT_EQ(lib->set_notes(named(*lib, "Bass").id, "my notes"), std::nullopt);
        fs::create_directories(other);
        fs::copy(folder / "Bass.syx", other / "Bass.syx");
        fs::copy(folder / "Lead.syx", other / "Lead.syx");
        std::string error;
        auto theirs = library::Library::open(shared_map(), other, error);
        ASSERT_TRUE(theirs) << error;
        ASSERT_EQ(theirs->set_tags(named(*theirs, "Bass").id, {"theirs"}), std::nullopt);
        ASSERT_EQ(theirs->set_favourite(named(*theirs, "Lead").id, true), std::nullopt);
    }
    // (Removed first: MinGW's copy refuses to overwrite, whatever the option says.)
    fs::remove(folder / ".synthdesk-index.sqlite");
    fs::copy_file(other / ".synthdesk-index.sqlite", folder / ".synthdesk-index.sqlite");
    {
        auto lib = open();
        ASSERT_TRUE(lib);
        EXPECT_THAT(named(*lib, "Bass").tags, ElementsAre("mine"));
        EXPECT_EQ(named(*lib, "Bass").notes, "my notes");
        EXPECT_FALSE(named(*lib, "Lead").favourite);
        EXPECT_THAT(sidecar_tags(folder, "Bass.syx"), ElementsAre("mine"));
        EXPECT_THAT(lib->search(query("theirs")), IsEmpty());
    }

    // Another computer tags Lead in the sidecar: the index, open or not, reads it.
    edit_sidecar(folder, [](library::Sidecar& s) { s["Lead.syx"].tags = {"synced"}; });
    {
        auto lib = open();
        ASSERT_TRUE(lib);
        EXPECT_THAT(named(*lib, "Lead").tags, ElementsAre("synced"));
        // It arrives while the window is open: the next edit of another file
        // in the folder keeps it (and the library shows it).
        edit_sidecar(folder, [](library::Sidecar& s) { s["Lead.syx"].tags = {"synced", "later"}; });
        ASSERT_EQ(lib->set_tags(named(*lib, "Bass").id, {"mine", "more"}), std::nullopt);
        EXPECT_THAT(sidecar_tags(folder, "Lead.syx"), ElementsAre("later", "synced"));
        EXPECT_THAT(named(*lib, "Lead").tags, ElementsAre("later", "synced"));
        EXPECT_THAT(sidecar_tags(folder, "Bass.syx"), ElementsAre("mine", "more"));
    }
}

TEST_F(LibraryTest, AFileMissingForAWhileKeepsWhatWasSaidOfIt) {
    const fs::path away = root / "away";
    fs::create_directories(away);
    int64_t id = 0;
    {
        auto lib = open_with({{"Sub/Bass.syx", "Bass"}, {"Sub/Lead.syx", "Lead"}});
        ASSERT_TRUE(lib);
        id = named(*lib, "Bass").id;
        ASSERT_EQ(lib->set_tags(id, {"warm"}), std::nullopt);
        ASSERT_EQ(lib->set_favourite(id, true), std::nullopt);

        // A sync service takes the file away for a while (the sidecar stays).
        fs::rename(folder / "Sub/Bass.syx", away / "Bass.syx");
        lib->refresh();
        const auto missing = named(*lib, "Bass");
        EXPECT_TRUE(missing.missing);
        EXPECT_THAT(missing.tags, ElementsAre("warm"));
        EXPECT_THAT(lib->program(id).error, HasSubstr("Sub/Bass.syx: the file is missing"));
        EXPECT_THAT(sidecar_tags(folder / "Sub", "Bass.syx"), ElementsAre("warm"));
        // An edit of its neighbour keeps its record too.
        ASSERT_EQ(lib->set_tags(named(*lib, "Lead").id, {"bright"}), std::nullopt);
        EXPECT_THAT(sidecar_tags(folder / "Sub", "Bass.syx"), ElementsAre("warm"));
    }
    {
        // Still away at the next start; then back.
        auto lib = open();
        EXPECT_TRUE(named(*lib, "Bass").missing);
        fs::rename(away / "Bass.syx", folder / "Sub/Bass.syx");
        lib->refresh();
        const auto back = named(*lib, "Bass");
        EXPECT_FALSE(back.missing);
        EXPECT_THAT(back.tags, ElementsAre("warm"));
        EXPECT_TRUE(back.favourite);
        EXPECT_TRUE(lib->program(back.id).image);
    }

    // Away while the index is lost too: the sidecar keeps the record for its return.
    fs::rename(folder / "Sub/Bass.syx", away / "Bass.syx");
    fs::remove(folder / ".synthdesk-index.sqlite");
    {
        auto lib = open();
        EXPECT_THAT(names(lib->search({})), ElementsAre("Lead"));
        ASSERT_EQ(lib->set_tags(named(*lib, "Lead").id, {"bright", "again"}), std::nullopt);
        fs::rename(away / "Bass.syx", folder / "Sub/Bass.syx");
        lib->refresh();
        EXPECT_THAT(named(*lib, "Bass").tags, ElementsAre("warm"));
    }

    // Moved to another folder of the library: the entry follows, nothing is missing.
    {
        auto lib = open();
        fs::create_directories(folder / "Moved");
        fs::rename(folder / "Sub/Bass.syx", folder / "Moved/Bass.syx");
        lib->refresh();
        const auto moved = named(*lib, "Bass");
        EXPECT_FALSE(moved.missing);
        EXPECT_THAT(paths(moved), ElementsAre("Moved/Bass.syx"));
        EXPECT_THAT(moved.tags, ElementsAre("warm"));
        EXPECT_THAT(sidecar_tags(folder / "Moved", "Bass.syx"), ElementsAre("warm"));
        EXPECT_THAT(sidecar_tags(folder / "Sub", "Bass.syx"), IsEmpty());
    }

    // The user removes a missing program: what was said of it goes, and a
    // file of that name arriving later starts afresh.
    {
        auto lib = open();
        fs::rename(folder / "Moved/Bass.syx", away / "Bass.syx");
        lib->refresh();
        ASSERT_TRUE(named(*lib, "Bass").missing);
        EXPECT_EQ(lib->remove(named(*lib, "Bass").id), std::nullopt);
        EXPECT_THAT(names(lib->search({})), ElementsAre("Lead"));
        EXPECT_THAT(sidecar_tags(folder / "Moved", "Bass.syx"), IsEmpty());
        fs::rename(away / "Bass.syx", folder / "Moved/Bass.syx");
        lib->refresh();
        EXPECT_THAT(named(*lib, "Bass").tags, IsEmpty());
    }
}

// A write killed half-way leaves its hidden temporary file: the next start
// removes it once no writer can still be at work on it (and nothing else
// hidden, and nothing in a folder imported from).
TEST_F(LibraryTest, TheTemporaryFileOfAKilledWriteIsRemovedAtTheNextStart) {
    const struct {
        const char* name;
        bool old;
        bool removed;
    } cases[] = {
        {"Sub/.Bass.syx.Ab12Cd", true, true},
        {"Sub/.Lead.syx.Xy98Zw", false, false},  // perhaps still being written
        {"Sub/..synthdesk.json.q1W2e3", true, true},
        {".Pad.syx.4242-1234567.tmp", true, true},  // as Windows names them
        {"Sub/.notes.txt", true, false},
        {"Sub/.Bass.syx.toolong1", true, false},
        {"Sub/.Bass.txt.Ab12Cd", true, false},
    };
    put("Sub/Bass.syx", program("Bass"));
    const fs::path outside = root / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / ".Bass.syx.Ab12Cd") << "half";
    fs::last_write_time(outside / ".Bass.syx.Ab12Cd", fs::file_time_type::clock::now() - std::chrono::hours(1));
    for (const auto& c : cases) {
        std::ofstream(folder / c.name) << "half";
        if (c.old) fs::last_write_time(folder / c.name, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    auto lib = open();
    ASSERT_TRUE(lib);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    EXPECT_EQ(lib->size(), 1u);
    lib->import_folder(outside);
    EXPECT_TRUE(fs::exists(outside / ".Bass.syx.Ab12Cd"));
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
