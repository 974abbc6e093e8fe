// A session with the simulated unit and a library, driven as the window
// drives it (one frame() per turn, the session's own clock), without a window.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "midi/virtual_ports.hpp"
#include "params/sysex.hpp"
#include "params/syx_file.hpp"
#include "params/values.hpp"
#include "session/explore.hpp"
#include "session/library_work.hpp"
#include "session/session.hpp"
#include "sim/unit_model.hpp"
#include "sim/virtual_unit.hpp"
#include "support/platform.hpp"
#include "util/files.hpp"

namespace {

using namespace std::chrono_literals;

const params::ParamMap& map() {
    static const params::ParamMap m = params::load_param_map();
    return m;
}

struct SessionWithUnit : ::testing::Test {
    std::shared_ptr<midi::VirtualMidi> midi = midi::VirtualMidi::create();
    sim::VirtualUnit unit{midi, map()};
    session::Clock::time_point clock = session::Clock::now();
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("synthdesk-session-" + test_support::user_tag() + "-" +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<session::Session> s;

    void SetUp() override {
        std::filesystem::remove_all(folder);
        s = std::make_unique<session::Session>(
            session::Services{.midi = midi, .audio = nullptr, .wake_up = {}, .now = [this] { return clock; }, .backup_lock = std::nullopt});
        s->library.folder = folder;
    }
    void TearDown() override {
        s.reset();
        std::filesystem::remove_all(folder);
    }
    // Turns of 5 ms on the session's clock until `done`, for at most `seconds` of real time.
    bool run_until(const std::function<bool()>& done, double seconds = 20.0) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(1ms);
            clock += 5ms;
            s->frame();
        }
        return true;
    }
    bool read_whole() {
        return run_until([&] { return s->sound.status().text.rfind("Read everything in", 0) == 0; });
    }
    bool open_library() {
        session::open_library(*s);
        return run_until([&] { return s->library.library && !s->library.job; });
    }
    const params::Param& cutoff() { return *params::find_param(map(), "analog", "Cutoff"); }
    uint32_t cutoff_address() { return params::area_by_id(map(), "an").address.linear() + cutoff().o; }
    // Data sets the unit received at the Analog Cutoff byte.
    size_t cutoff_writes() {
        size_t n = 0;
        for (const auto& r : unit.log())
            if (const auto set = params::parse_data_set(r.message)) {
                const uint32_t start = set->address;
                n += start <= cutoff_address() && cutoff_address() < start + set->data.size();
            }
        return n;
    }
};

// While the session's backup reads the unit, nothing of the session writes to
// it: an edit and an undo are refused and said; every file is the slot's
// stored program; the program selected before is selected again at the end.
TEST_F(SessionWithUnit, ItsBackupHoldsEveryWriteAndKeepsOnlyStoredPrograms) {
    ASSERT_TRUE(read_whole()) << s->sound.status().text;
    ASSERT_TRUE(open_library()) << s->library.open_error;
    ASSERT_TRUE(s->sound.set_param("an", cutoff(), 40));
    ASSERT_TRUE(run_until([&] { return cutoff_writes() == 1; }));

    ASSERT_TRUE(session::start_backup(*s, false)) << s->library.message;
    EXPECT_FALSE(s->sound.set_param("an", cutoff(), 90));
    EXPECT_EQ(s->sound.status().text, session::backup_holds_text);
    s->sound.undo();
    ASSERT_TRUE(run_until([&] { return s->backup.run->results().size() >= 2; }, 60.0));
    session::cancel_backup(*s);
    ASSERT_TRUE(run_until([&] { return !s->backup.running(); }, 30.0));
    unit.flush();
    EXPECT_EQ(cutoff_writes(), 1u);

    ASSERT_TRUE(s->backup.report.has_value());
    EXPECT_EQ(s->backup.report->rfind("Backup cancelled: kept ", 0), 0u) << *s->backup.report;
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(s->backup.folder)) {
        const auto name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const unsigned bank = unsigned(name[0] - 'A'), program = unsigned(std::stoi(name.substr(1, 2)) - 1);
        const auto stored = unit.with_model([&](sim::UnitModel& m) { return m.stored_program(bank, program); });
        EXPECT_EQ(util::read_file(entry.path()).bytes, params::syx_bytes(stored, map()));
        ++files;
    }
    EXPECT_GE(files, 2u);
    ASSERT_TRUE(run_until([&] { return unit.with_model([](sim::UnitModel& m) { return m.selected(); }) == "A01"; }));
}

// Every whole read is kept in Recent: a read before the library is open waits
// for it, and arrives once it is.
TEST_F(SessionWithUnit, AWholeReadWaitsForTheLibraryAndIsKeptInRecent) {
    ASSERT_TRUE(read_whole()) << s->sound.status().text;
    ASSERT_TRUE(run_until([&] { return s->library.copies_waiting.size() == 1; }));
    ASSERT_TRUE(open_library()) << s->library.open_error;
    ASSERT_TRUE(run_until([&] { return s->library.copies_waiting.empty(); }));
    const auto entries = s->library.library->search({});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].source.rfind("A01 ", 0), 0u) << entries[0].source;
    EXPECT_EQ(entries[0].paths.at(0).begin()->string(), library::recent_folder_name);
    EXPECT_EQ(util::read_file(folder / entries[0].paths[0]).bytes, params::syx_bytes(unit.memory(), map()));
}

// What the user stores from the editor says so, and which program it was
// edited from; a sound not read whole is refused and said.
TEST_F(SessionWithUnit, ASavedSoundSaysWhereItCameFrom) {
    ASSERT_TRUE(read_whole()) << s->sound.status().text;
    ASSERT_TRUE(open_library()) << s->library.open_error;
    ASSERT_TRUE(s->sound.set_param("an", cutoff(), 41));
    const auto entry = session::save_current_to_library(*s);
    ASSERT_TRUE(entry) << s->library.message;
    EXPECT_EQ(entry->source, "saved from the editor, edited from A01");
    EXPECT_FALSE(s->sound.edited());
    EXPECT_EQ(s->library.message, "Saved \"" + entry->name + "\" to the library.");
}

// An import the library's folder stops (a full disk; here a file where its
// folder must go) is said as a failure with what it left out and why, never
// in the colour of success.
TEST_F(SessionWithUnit, AnImportTheFolderStopsIsSaidAsAFailure) {
    ASSERT_TRUE(open_library()) << s->library.open_error;
    const auto outside = folder.parent_path() / (folder.filename().string() + "-import") / "Pack";
    std::filesystem::create_directories(outside / "Sub");
    sim::UnitModel model(map());
    for (const char* rel : {"A.syx", "Sub/B.syx", "Sub/C.syx"}) {
        params::ProgramImage image = params::program_snapshot(model.memory(), map());
        ASSERT_TRUE(params::write_area_name(image, map(), "prog", rel));
        ASSERT_EQ(util::write_file_atomic(outside / rel, params::syx_bytes(image, map())), std::nullopt);
    }
    std::filesystem::create_directories(folder / "Pack");
    ASSERT_EQ(util::write_file_atomic(folder / "Pack" / "Sub", {'x'}), std::nullopt);

    session::import_folder(*s, outside);
    ASSERT_TRUE(run_until([&] { return !s->library.job; }));
    EXPECT_EQ(s->library.message_kind, params::StatusKind::error);
    EXPECT_EQ(s->library.message.rfind("Import stopped after 1 program (2 not copied). Could not write", 0), 0u)
        << s->library.message;
    std::filesystem::remove_all(outside.parent_path());
}

// What the user does to the library's programs is undone step by step:
// tags, notes and favourite, a rename (in the file too), and a move to the
// trash of several at once (the files come back where they were, with what
// was said of them).
TEST_F(SessionWithUnit, WhatIsDoneToTheLibraryIsUndoneStepByStep) {
    ASSERT_TRUE(open_library()) << s->library.open_error;
    library::Library& lib = *s->library.library;
    sim::UnitModel model(map());
    std::vector<int64_t> ids;
    for (const char* name : {"BASS", "PAD"}) {
        params::ProgramImage image = params::program_snapshot(model.memory(), map());
        ASSERT_TRUE(params::write_area_name(image, map(), "prog", name));
        const auto added = lib.add(image, "Mine", "file");
        ASSERT_TRUE(added.entry) << added.error;
        ids.push_back(added.entry->id);
    }
    // The programs in "Mine" (the session keeps the unit's program in Recent too).
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& e : lib.search({}))
            if (e.paths.at(0).parent_path() == "Mine")
                out.push_back(e.name + (e.tags.empty() ? "" : " #" + e.tags[0]) + " " + e.notes);
        return out;
    };
    const auto change = [&](const std::string& label, std::vector<int64_t> which, bool takes, auto fn) {
        return session::change_library(*s, label, which, takes, fn);
    };
    ASSERT_TRUE(change("Tag", {ids[0]}, false, [](library::Library& l, int64_t id) { return l.set_tags(id, {"dub"}); }));
    ASSERT_TRUE(change("Notes", {ids[0]}, false, [](library::Library& l, int64_t id) { return l.set_notes(id, "live set"); }));
    ASSERT_TRUE(change("Rename", {ids[1]}, false, [](library::Library& l, int64_t id) { return l.rename(id, "WARM PAD"); }));
    ASSERT_TRUE(change("Move", {ids[0]}, false, [](library::Library& l, int64_t id) { return l.move_to(id, "Live"); }));
    EXPECT_EQ(names(), (std::vector<std::string>{"WARM PAD "}));
    ASSERT_TRUE(session::undo_library(*s));
    EXPECT_EQ(s->library.message, "Undone: Move.");
    EXPECT_EQ(names(), (std::vector<std::string>{"BASS #dub live set", "WARM PAD "}));
    ASSERT_TRUE(change("Trash", ids, true, [](library::Library& l, int64_t id) { return l.remove(id); }));
    EXPECT_TRUE(names().empty());

    ASSERT_TRUE(session::undo_library(*s));
    EXPECT_EQ(s->library.message, "Undone: Trash.");

    EXPECT_EQ(names(), (std::vector<std::string>{"BASS #dub live set", "WARM PAD "}));
    ASSERT_TRUE(session::undo_library(*s));
    EXPECT_EQ(names(), (std::vector<std::string>{"BASS #dub live set", "PAD "}));
    ASSERT_TRUE(session::undo_library(*s));
    ASSERT_TRUE(session::undo_library(*s));
    EXPECT_EQ(names(), (std::vector<std::string>{"BASS ", "PAD "}));
    EXPECT_FALSE(session::undo_library(*s));
}

// Keep keeps only what Explore itself plays, as one undo step: a program
// auditioned from elsewhere since is neither kept nor named a variation.
TEST_F(SessionWithUnit, ExploreKeepsOnlyWhatItPlaysAsOneUndoStep) {
    ASSERT_TRUE(read_whole()) << s->sound.status().text;
    const auto mine = s->sound.edited_sound();
    s->explore.amount = model::Amount::wild;
    session::vary_round(*s, model::whole_program());
    ASSERT_EQ(s->explore.rounds.size(), 1u);
    session::audition_tile(*s, 2);
    ASSERT_TRUE(s->sound.auditioning());

    // Another sound plays now (a library program, say): Keep does nothing.
    auto other = s->explore.rounds.back().tiles[5];
    ASSERT_TRUE(s->sound.audition(other, "\"ANOTHER\""));
    const auto status = s->sound.status().text;
    session::keep_explored(*s);
    EXPECT_TRUE(s->sound.auditioning());
    EXPECT_EQ(s->sound.status().text, status);
    EXPECT_EQ(s->sound.edited_sound(), mine);

    session::audition_tile(*s, 2);
    session::keep_explored(*s);
    EXPECT_FALSE(s->sound.auditioning());
    EXPECT_EQ(s->sound.status().text, "Variation 3 is your sound now (Ctrl+Z goes back).");
    EXPECT_EQ(s->sound.edited_sound(), s->explore.rounds.back().tiles[2]);
    EXPECT_TRUE(s->sound.edited());
    s->sound.undo();
    EXPECT_EQ(s->sound.edited_sound(), mine);
}

}  // namespace
