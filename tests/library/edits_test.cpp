// Bringing programs in (add, Recent, imports) and changing them (rename,
// remove): the files written, named and numbered, the entries they make, and
// that nothing the user put in the folder is lost on the way.
#include <gmock/gmock.h>

#include <set>
#include <thread>

#include "library/index_db.hpp"
#include "library_fixture.hpp"

namespace library_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

bool trash_unusable(const std::optional<std::string>& error) {
    return error && error->find("needs GIO") != std::string::npos;
}

std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& item : fs::directory_iterator(dir))
        if (item.is_regular_file() && item.path().filename().string().front() != '.') out.push_back(item.path().filename().string());
    std::ranges::sort(out);
    return out;
}

TEST_F(LibraryTest, AddWritesANamedFileOncePerProgram) {
    auto lib = open();
    ASSERT_TRUE(lib);
    const auto first = lib->add(program("Bass"), "", "E05 2026-12-17");
    ASSERT_EQ(first.error, "");
    ASSERT_TRUE(first.added);
    ASSERT_TRUE(first.entry);
    EXPECT_EQ(first.entry->name, "Bass");
    EXPECT_EQ(first.entry->source, "E05 2026-12-17");
    EXPECT_THAT(paths(*first.entry), ElementsAre("Bass.syx"));
    EXPECT_EQ(file_text(folder / "Bass.syx"), syx_text(program("Bass")));

    // The same bytes again: nothing written, the entry as it is.
    const auto again = lib->add(program("Bass"), "Elsewhere", "file");
    EXPECT_FALSE(again.added);
    EXPECT_EQ(again.error, "");
    EXPECT_EQ(again.entry, first.entry);
    EXPECT_FALSE(fs::exists(folder / "Elsewhere"));

    // Another program of the same name is numbered; names unfit for files are made fit.
    EXPECT_THAT(paths(*lib->add(program("Bass", {"Other", "", "", ""}), "", "file").entry), ElementsAre("Bass 2.syx"));
    EXPECT_THAT(paths(*lib->add(program("Bass", {"Third", "", "", ""}), "", "file").entry), ElementsAre("Bass 3.syx"));
    EXPECT_THAT(paths(*lib->add(program("A/B:C?"), "", "file").entry), ElementsAre("A_B_C_.syx"));
    EXPECT_THAT(paths(*lib->add(program("Keys"), "Backup 2026-12-17", "E01 2026-12-17").entry),
                ElementsAre("Backup 2026-12-17/Keys.syx"));
    EXPECT_EQ(lib->size(), 5u);

    // Only folders inside the library.
    for (const char* outside : {"../outside", "Sub/../../outside"}) {
        const auto refused = lib->add(program("Lead"), outside, "file");
        EXPECT_FALSE(refused.added);
        EXPECT_THAT(refused.error, HasSubstr("Not a folder inside the library")) << outside;
    }
    EXPECT_FALSE(fs::exists(root / "outside"));

    // An image with no program in it.
    EXPECT_THAT(lib->add(params::ProgramImage{}, "", "file").error, HasSubstr("Nothing to keep"));

    // Where a program came from survives a lost index (the sidecar keeps it).
    lib.reset();
    fs::remove(folder / ".synthdesk-index.sqlite");
    lib = open();
    EXPECT_EQ(named(*lib, "Keys").source, "E01 2026-12-17");
    EXPECT_EQ(lib->find_hash(first.entry->hash)->source, "E05 2026-12-17");
}

// Two Synthdesk windows sharing a library, each saving programs of one name:
// every program gets a file of its own, holding its bytes, and none is
// reported as saved while another's file took its place.
TEST_F(LibraryTest, TwoWritersSavingOneNameNeverTakeTheSameFile) {
    ASSERT_TRUE(open());
    constexpr size_t per_writer = 60;
    std::vector<params::ProgramImage> programs[2];
    for (size_t w = 0; w < 2; ++w)
        for (size_t i = 0; i < per_writer; ++i)
            programs[w].push_back(program("INIT PROGRAM", {std::to_string(w), std::to_string(i), "", ""}));
    std::vector<std::string> errors[2];
    std::vector<library::Entry> saved[2];
    auto writer = [&](size_t w) {
        std::string error;
        auto lib = library::Library::open(shared_map(), folder, error);
        if (!lib) {
            errors[w].push_back(error);
            return;
        }
        for (const auto& image : programs[w]) {
            const auto added = lib->add(image, "", "saved from the editor");
            if (!added.error.empty() || !added.entry)
                errors[w].push_back(added.error);
            else
                saved[w].push_back(*added.entry);
        }
    };
    std::thread first(writer, 0), second(writer, 1);
    first.join();
    second.join();
    EXPECT_THAT(errors[0], IsEmpty());
    EXPECT_THAT(errors[1], IsEmpty());
    std::set<std::string> files;
    for (size_t w = 0; w < 2; ++w) {
        ASSERT_EQ(saved[w].size(), per_writer);
        for (size_t i = 0; i < per_writer; ++i) {
            ASSERT_EQ(saved[w][i].paths.size(), 1u);
            const std::string rel = paths(saved[w][i]).front();
            EXPECT_TRUE(files.insert(rel).second) << rel << " given twice";
            EXPECT_EQ(file_text(folder / rel), syx_text(programs[w][i])) << rel << " holds another program";
        }
    }
    EXPECT_EQ(files_in(folder).size(), 2 * per_writer);
    EXPECT_EQ(open()->size(), 2 * per_writer);
}

TEST_F(LibraryTest, RecentKeepsNewProgramsOnlyAndTheNewestFiveHundred) {
    // A full Recent folder, oldest first.
    const auto start = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (size_t i = 0; i < library::recent_limit; ++i) {
        const std::string rel = "Recent/R" + std::to_string(1000 + i) + ".syx";
        put(rel, program("R" + std::to_string(1000 + i)));
        fs::last_write_time(folder / rel, start + std::chrono::seconds(i));
    }
    put("Bass.syx", program("Bass"));
    auto lib = open();
    ASSERT_TRUE(lib);
    ASSERT_EQ(lib->size(), library::recent_limit + 1);
    // The oldest copy, marked by the user, is theirs: it stays.
    const int64_t marked = named(*lib, "R1000").id;
    ASSERT_EQ(lib->set_tags(marked, {"keep"}), std::nullopt);

    // Bytes already in the library: no copy.
    const auto known = lib->keep_recent(program("Bass"), "A01 2026-12-17");
    EXPECT_FALSE(known.added);
    EXPECT_EQ(known.entry->name, "Bass");

    const auto kept = lib->keep_recent(program("New"), "A02 2026-12-17");
    ASSERT_EQ(kept.error, "");
    ASSERT_TRUE(kept.added);
    EXPECT_THAT(paths(*kept.entry), ElementsAre("Recent/New.syx"));
    EXPECT_EQ(kept.entry->source, "A02 2026-12-17");
    const auto notices = lib->take_notices();
    if (!notices.empty() && notices.front().find("needs GIO") != std::string::npos) GTEST_SKIP() << notices.front();
    EXPECT_THAT(notices, IsEmpty());
    // The tagged copy does not count: 500 unmarked ones are not too many.
    EXPECT_EQ(files_in(folder / "Recent").size(), library::recent_limit + 1);
    // One more: the oldest unmarked copy goes to the trash, the tagged one stays.
    ASSERT_TRUE(lib->keep_recent(program("Newer"), "A03 2026-12-17").added);
    EXPECT_THAT(lib->take_notices(), IsEmpty());
    EXPECT_TRUE(fs::exists(folder / "Recent/R1000.syx"));
    EXPECT_EQ(named(*lib, "R1000").tags, std::vector<std::string>{"keep"});
    EXPECT_FALSE(fs::exists(folder / "Recent/R1001.syx"));
    EXPECT_TRUE(fs::exists(folder / "Recent/R1002.syx"));
    EXPECT_EQ(files_in(folder / "Recent").size(), library::recent_limit + 1);
    EXPECT_EQ(lib->size(), library::recent_limit + 2);
    EXPECT_TRUE(lib->search(query("R1001")).empty());
}

TEST_F(LibraryTest, RenameRewritesTheNameInEveryFile) {
    auto lib = open_with({{"Bass.syx", "Bass"}, {"Copies/Bass.syx", "Bass"}});
    ASSERT_TRUE(lib);
    const auto bass = named(*lib, "Bass");
    ASSERT_EQ(lib->set_tags(bass.id, {"low"}), std::nullopt);

    ASSERT_EQ(lib->rename(bass.id, "  Fat Bass "), std::nullopt);
    const auto renamed = lib->entry(bass.id);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->name, "Fat Bass");
    EXPECT_THAT(renamed->tags, ElementsAre("low"));
    EXPECT_NE(renamed->hash, bass.hash);
    // The files keep their names; their program is renamed.
    for (const char* rel : {"Bass.syx", "Copies/Bass.syx"}) {
        const auto read = library::read_program_file(map(), folder / rel);
        ASSERT_TRUE(read.image) << rel;
        EXPECT_EQ(*read.image, program("Fat Bass")) << rel;
    }
    EXPECT_THAT(names(lib->search(query("fat"))), ElementsAre("Fat Bass"));
    EXPECT_TRUE(lib->search(query("bass")).size() == 1);

    // Longer than the unit takes: cut to its twelve characters.
    ASSERT_EQ(lib->rename(bass.id, "A Very Long Program Name"), std::nullopt);
    EXPECT_EQ(lib->entry(bass.id)->name, "A Very Long");
    EXPECT_EQ(lib->rename(bass.id, "   "), "A program needs a name.");
    EXPECT_EQ(lib->rename(12345, "X"), "That program is no longer in the library.");

    // Nothing to catch up with afterwards.
    const auto report = lib->refresh();
    EXPECT_EQ(report.added + report.duplicates + report.broken, 0u);
    EXPECT_EQ(lib->size(), 1u);
}

TEST_F(LibraryTest, RemoveSendsEveryFileToTheTrash) {
    auto lib = open_with({{"Bass.syx", "Bass"}, {"Copies/Bass.syx", "Bass"}, {"Lead.syx", "Lead"}});
    ASSERT_TRUE(lib);
    const auto bass = named(*lib, "Bass");
    ASSERT_EQ(lib->set_tags(bass.id, {"gone"}), std::nullopt);
    const auto error = lib->remove(bass.id);
    if (trash_unusable(error)) GTEST_SKIP() << *error;
    ASSERT_EQ(error, std::nullopt);
    EXPECT_FALSE(fs::exists(folder / "Bass.syx"));
    EXPECT_FALSE(fs::exists(folder / "Copies/Bass.syx"));
    EXPECT_TRUE(fs::exists(folder / "Lead.syx"));
    EXPECT_EQ(lib->entry(bass.id), std::nullopt);
    EXPECT_THAT(names(lib->search({})), ElementsAre("Lead"));
    EXPECT_THAT(lib->tags(), IsEmpty());
    EXPECT_EQ(lib->remove(bass.id), "That program is no longer in the library.");
}

TEST_F(LibraryTest, ImportCopiesProgramsAndCountsTheRest) {
    const fs::path outside = root / "outside";
    fs::create_directories(outside / "sub");
    const auto write = [&](const fs::path& path, const params::ProgramImage& image) {
        ASSERT_EQ(util::write_file_atomic(path, params::syx_bytes(image, map())), std::nullopt);
    };
    write(outside / "a.syx", program("Alpha"));
    write(outside / "sub" / "b.SYX", program("Beta"));
    write(outside / "c.syx", program("Alpha"));  // the same bytes as a.syx
    ASSERT_EQ(util::write_file_atomic(outside / "broken.syx", {'x'}), std::nullopt);
    ASSERT_EQ(util::write_file_atomic(outside / "notes.txt", {'x'}), std::nullopt);
    const std::string before = file_text(outside / "a.syx");

    auto lib = open();
    ASSERT_TRUE(lib);
    std::vector<std::pair<size_t, size_t>> steps;
    const auto report = lib->import_folder(outside, [&](size_t done, size_t total) {
        steps.emplace_back(done, total);
        return true;
    });
    EXPECT_EQ(report.added, 2u);
    EXPECT_EQ(report.duplicates, 1u);
    EXPECT_EQ(report.broken, 1u);
    EXPECT_FALSE(report.cancelled);
    EXPECT_THAT(report.problems, ElementsAre("broken.syx: not a JD-Xi program (no JD-Xi data in it)"));
    EXPECT_EQ(steps.back(), (std::pair<size_t, size_t>{4, 4}));
    // The folder comes in as a folder of its own, structure and file names kept.
    EXPECT_THAT(files_in(folder), IsEmpty());
    EXPECT_THAT(files_in(folder / "outside"), ElementsAre("a.syx"));
    EXPECT_THAT(files_in(folder / "outside" / "sub"), ElementsAre("b.syx"));
    EXPECT_EQ(file_text(outside / "a.syx"), before);
    EXPECT_EQ(named(*lib, "Beta").source, "imported from " + util::path_utf8(outside / "sub" / "b.SYX"));
    // Where it came from survives a lost index.
    lib.reset();
    fs::remove(folder / ".synthdesk-index.sqlite");
    lib = open();
    EXPECT_EQ(named(*lib, "Alpha").source, "imported from " + util::path_utf8(outside / "a.syx"));

    // Dropped files: one known, one new.
    write(root / "dropped.syx", program("Gamma"));
    const auto dropped = lib->import_files({outside / "a.syx", root / "dropped.syx", root / "none.syx"});
    EXPECT_EQ(dropped.added, 1u);
    EXPECT_EQ(dropped.duplicates, 1u);
    EXPECT_EQ(dropped.broken, 1u);
    EXPECT_EQ(lib->size(), 3u);
    EXPECT_THAT(paths(named(*lib, "Gamma")), ElementsAre("dropped.syx"));
    EXPECT_EQ(named(*lib, "Gamma").source, "imported from " + util::path_utf8(root / "dropped.syx"));

    // Cancelled after the first file: what was done stays.
    write(outside / "sub" / "d.syx", program("Delta"));
    write(outside / "sub" / "e.syx", program("Epsilon"));
    const auto cancelled = lib->import_folder(outside / "sub", [](size_t done, size_t) { return done < 2; });
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.duplicates + cancelled.added, 2u);
    EXPECT_EQ(lib->size(), 4u);
}

// Another program holds the index (a second editor mid-write, a sync tool):
// a save still writes its file and says so instead of "Could not write", and
// trying again adds no second copy.
TEST_F(LibraryTest, ASaveTheIndexCannotTakeIsKeptAndSaidAndNotCopiedAgain) {
    auto lib = open();
    ASSERT_TRUE(lib);
    {
        library::Database other(folder / ".synthdesk-index.sqlite");
        other.exec("BEGIN IMMEDIATE");
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            const auto added = lib->add(program("MY SOUND"), "", "saved from the editor");
            EXPECT_EQ(added.error, "");
            EXPECT_TRUE(added.added);
            EXPECT_THAT(added.warning, HasSubstr("it is in MY SOUND.syx, but the library's index could not take it"));
        }
        EXPECT_THAT(files_in(folder), ElementsAre("MY SOUND.syx"));
        other.exec("ROLLBACK");
    }
    // Once the index is free, the same save lists it (still one file).
    const auto added = lib->add(program("MY SOUND"), "", "saved from the editor");
    EXPECT_EQ(added.error, "");
    EXPECT_EQ(added.warning, "");
    ASSERT_TRUE(added.entry);
    EXPECT_THAT(paths(*added.entry), ElementsAre("MY SOUND.syx"));
    EXPECT_THAT(files_in(folder), ElementsAre("MY SOUND.syx"));
}

// Moving into a folder of the library: the files go (a clash is numbered,
// nothing is written over), what was said of them follows, and a folder
// outside the library is refused.
TEST_F(LibraryTest, MovingIntoAFolderKeepsWhatWasSaidAndOverwritesNothing) {
    put("Bass.syx", program("Bass"));
    put("Live/Bass.syx", program("Other Bass"));
    auto lib = open();
    ASSERT_TRUE(lib);
    const int64_t id = named(*lib, "Bass").id;
    ASSERT_EQ(lib->set_tags(id, {"dub"}), std::nullopt);
    const std::string before = file_text(folder / "Live/Bass.syx");
    ASSERT_EQ(lib->move_to(id, "Live"), std::nullopt);
    EXPECT_THAT(paths(named(*lib, "Bass")), ElementsAre("Live/Bass 2.syx"));
    EXPECT_THAT(named(*lib, "Bass").tags, ElementsAre("dub"));
    EXPECT_EQ(file_text(folder / "Live/Bass.syx"), before);
    EXPECT_FALSE(fs::exists(folder / "Bass.syx"));
    // What was said of it is in its new folder's sidecar: a lost index keeps it.
    lib.reset();
    fs::remove(folder / ".synthdesk-index.sqlite");
    lib = open();
    EXPECT_THAT(named(*lib, "Bass").tags, ElementsAre("dub"));
    ASSERT_EQ(lib->move_to(named(*lib, "Bass").id, "New/Deeper"), std::nullopt);
    EXPECT_THAT(paths(named(*lib, "Bass")), ElementsAre("New/Deeper/Bass 2.syx"));
    for (const char* outside : {"../out", "/tmp"})
        EXPECT_THAT(lib->move_to(named(*lib, "Bass").id, outside).value_or(""), HasSubstr("Not a folder inside the library"));
}

// A folder renamed takes its programs along, with what was said of them; it
// never goes over a folder that is there, outside the library, or takes
// Recent's name (or Recent's away).
TEST_F(LibraryTest, ARenamedFolderTakesItsProgramsAndWhatWasSaidOfThem) {
    auto lib = open_with({{"Live/Bass.syx", "Bass"}, {"Live/Sub/Pad.syx", "Pad"}, {"Studio/Lead.syx", "Lead"},
                          {"Recent/Copy.syx", "Copy"}});
    ASSERT_TRUE(lib);
    ASSERT_EQ(lib->set_tags(named(*lib, "Pad").id, {"warm"}), std::nullopt);
    ASSERT_EQ(lib->set_favourite(named(*lib, "Bass").id, true), std::nullopt);

    ASSERT_EQ(lib->rename_folder("Live", "Gigs/2026"), std::nullopt);
    EXPECT_THAT(paths(named(*lib, "Bass")), ElementsAre("Gigs/2026/Bass.syx"));
    EXPECT_THAT(paths(named(*lib, "Pad")), ElementsAre("Gigs/2026/Sub/Pad.syx"));
    EXPECT_THAT(named(*lib, "Pad").tags, ElementsAre("warm"));
    EXPECT_TRUE(named(*lib, "Bass").favourite);
    EXPECT_EQ(lib->size(), 4u);
    EXPECT_FALSE(fs::exists(folder / "Live"));

    struct Refused {
        const char* from;
        const char* to;
        const char* says;
    } refused[] = {
        {"Studio", "Gigs/2026", "The library has a folder Gigs/2026 already"},
        {"Studio", "../Out", "Not a folder inside the library: ../Out"},
        {"Studio", "/tmp/out", "Not a folder inside the library: /tmp/out"},
        {"Recent", "Old copies", "Recent is the editor's own folder"},
        {"Studio", "Recent", "Recent is the editor's own folder"},
        {"Nowhere", "Somewhere", "There is no folder Nowhere in the library."},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(std::string(r.from) + " -> " + r.to);
        EXPECT_THAT(lib->rename_folder(r.from, r.to).value_or(""), HasSubstr(r.says));
    }
    EXPECT_THAT(paths(named(*lib, "Lead")), ElementsAre("Studio/Lead.syx"));
    EXPECT_THAT(paths(named(*lib, "Copy")), ElementsAre("Recent/Copy.syx"));
    // A lost index finds it all as it is now.
    lib.reset();
    fs::remove(folder / ".synthdesk-index.sqlite");
    lib = open();
    EXPECT_THAT(named(*lib, "Pad").tags, ElementsAre("warm"));
    EXPECT_THAT(paths(named(*lib, "Pad")), ElementsAre("Gigs/2026/Sub/Pad.syx"));
}

}  // namespace
}  // namespace library_test
