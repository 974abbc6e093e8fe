// A session with the simulated unit and a library, driven as the window
// drives it (one frame() per turn, the session's own clock), without a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "midi/virtual_ports.hpp"
#include "params/programs.hpp"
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

// A program of the library put back on a user slot: the slot is selected
// first, the program sent once the unit changed to it, and checked; the slot's
// stored program is the unit's until WRITE is pressed there.
struct PutOnUnit : SessionWithUnit {
    // The stored program of `code` in the unit, kept in a file of its own.
    std::filesystem::path program_file(const std::string& code, const std::filesystem::path& into) {
        const auto slot = *params::parse_program_label(code);
        const auto program = unit.with_model([&](sim::UnitModel& m) { return m.stored_program(slot.first, slot.second); });
        std::filesystem::create_directories(into.parent_path());
        EXPECT_EQ(params::save_syx(program, map(), into).kind, params::StatusKind::success);
        return into;
    }
    params::ProgramImage program_of(const std::filesystem::path& file) {
        params::ProgramImage image;
        EXPECT_TRUE(params::load_syx(image, map(), file, false).merged);
        return image;
    }
    // The unit's temporary program holds every program area of `file`.
    void expect_unit_holds(const std::filesystem::path& file) {
        const auto memory = unit.memory();
        for (const auto& [id, bytes] : program_of(file).areas) EXPECT_EQ(*memory.get(id), bytes) << id;
    }
    bool put_on_ended() {
        return run_until([&] { return s->put_on && !s->put_on->running(); }, 30.0);
    }
};

TEST_F(PutOnUnit, SelectsTheSlotThenSendsAndChecksTheProgram) {
    ASSERT_TRUE(read_whole()) << s->sound.status().text;
    const auto file = program_file("C12", folder / "PAD SWEEP.syx");
    const auto stored_e05 = unit.with_model([](sim::UnitModel& m) { return m.stored_program(4, 4); });
    ASSERT_TRUE(s->sound.set_param("an", cutoff(), 17));  // the caller asked about this first
    ASSERT_TRUE(run_until([&] { return cutoff_writes() == 1; }));
    const size_t before = unit.log().size();

    ASSERT_TRUE(session::put_on_unit(*s, {4, 4}, file, "PAD SWEEP")) << s->library.message;
    ASSERT_TRUE(put_on_ended());
    EXPECT_EQ(s->put_on->phase, session::PutOn::Phase::done) << s->put_on->outcome;
    EXPECT_EQ(s->sound.status().text, session::put_on_done_text({4, 4}, "PAD SWEEP"));
    EXPECT_EQ(s->sound.status().kind, params::StatusKind::success);
    EXPECT_EQ(s->library.message, s->sound.status().text);
    EXPECT_EQ(unit.with_model([](sim::UnitModel& m) { return m.selected(); }), "E05");
    unit.flush();
    expect_unit_holds(file);
    // Storing is the unit's WRITE: E05's stored program is untouched.
    EXPECT_EQ(unit.with_model([](sim::UnitModel& m) { return m.stored_program(4, 4); }), stored_e05);
    EXPECT_FALSE(s->sound.edited());
    EXPECT_EQ(s->sound.bank(), 4u);
    EXPECT_EQ(s->sound.program(), 4u);
    // The select went out first, then the program was read (the unit had
    // changed program), and only then came the data of the one put on.
    const auto log = unit.log();
    const uint32_t select_address = params::area_by_id(map(), "setup").address.linear() + params::setup_select_offset;
    const size_t program_areas = size_t(std::count_if(map().areas.begin(), map().areas.end(),
                                                      [](const params::Area& a) { return params::is_program_area(a); }));
    bool selected = false;
    size_t requests_after_select = 0, program_sets = 0;
    for (size_t i = before; i < log.size(); ++i) {
        const auto& message = log[i].message;
        if (selected && message.size() > 7 && message[7] == params::command_rq1) ++requests_after_select;
        const auto set = params::parse_data_set(message);
        if (!set) continue;
        if (set->address == select_address) {
            selected = true;
        } else if (const auto* area = params::area_at(map(), set->address); area && params::is_program_area(*area)) {
            EXPECT_TRUE(selected) << area->id << " was sent before the select";
            EXPECT_GE(requests_after_select, program_areas) << area->id << " was sent before the unit changed program";
            ++program_sets;
        }
    }
    EXPECT_TRUE(selected);
    EXPECT_GT(program_sets, 0u);
}

// What cannot start says why and sends nothing; a check that finds the unit
// holding something else is a failure, said as one.
TEST_F(PutOnUnit, RefusesWhatCannotStartAndSaysAFailedCheck) {
    ASSERT_TRUE(read_whole()) << s->sound.status().text;
    const auto file = program_file("C12", folder / "PAD SWEEP.syx");
    const size_t before = unit.log().size();
    struct Case {
        session::Slot slot;
        std::string says;
    } cases[] = {
        {{0, 0}, "A01 is a preset: programs go back on the user slots E01 to H64."},
        {{8, 0}, " is a preset"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(session::put_on_unit(*s, c.slot, file, "PAD SWEEP"));
        EXPECT_NE(s->library.message.find(c.says), std::string::npos) << s->library.message;
        EXPECT_EQ(s->library.message_kind, params::StatusKind::error);
    }
    unit.flush();
    EXPECT_EQ(unit.log().size(), before);

    // While one is on its way, another waits its turn.
    ASSERT_TRUE(session::put_on_unit(*s, {4, 0}, file, "PAD SWEEP"));
    EXPECT_FALSE(session::put_on_unit(*s, {4, 1}, file, "PAD SWEEP"));
    EXPECT_EQ(s->library.message, "A program is on its way to E01 already.");
    ASSERT_TRUE(put_on_ended());
    EXPECT_EQ(s->put_on->phase, session::PutOn::Phase::done) << s->put_on->outcome;

    sim::Faults faults;
    faults.ignore_writes = {.all = false, .ids = {"an"}};
    unit.set_faults(faults);
    const auto other = program_file("D30", folder / "OTHER.syx");
    ASSERT_TRUE(session::put_on_unit(*s, {5, 9}, other, "OTHER"));
    ASSERT_TRUE(put_on_ended());
    EXPECT_EQ(s->put_on->phase, session::PutOn::Phase::failed);
    EXPECT_EQ(s->put_on->outcome.rfind("\"OTHER\" was sent to F10, but the check failed: ", 0), 0u) << s->put_on->outcome;
    EXPECT_EQ(s->sound.status().kind, params::StatusKind::error);
    EXPECT_EQ(s->library.message_kind, params::StatusKind::error);
}

// A backup goes back one slot at a time: the walk lists the folder's programs
// by slot (files named otherwise are left out), puts one on when asked, moves
// on (putting the next) once the user wrote it, skips, and says at its end
// what was put.
TEST_F(PutOnUnit, RestoreWalksABackupOneSlotAtATime) {
    ASSERT_TRUE(read_whole()) << s->sound.status().text;
    const auto backup = folder / "Backup 2026-12-17 10-00";
    program_file("C12", backup / "F10 PAD SWEEP.syx");
    program_file("D30", backup / "E02 BASS.syx");
    program_file("A05", backup / "E01.syx");
    program_file("A06", backup / "A07 PRESET.syx");      // not a user slot
    program_file("A08", backup / "notes about it.syx");  // no slot
    std::filesystem::create_directories(backup / "E03 folder.syx");

    std::ofstream(backup / "E04 NOT A PROGRAM.syx") << "half";  // not a program
    program_file("A09", backup / "E01 AGAIN.syx");  // a slot named twice: the first file by name

    const auto steps = session::restore_steps(map(), backup);
    ASSERT_EQ(steps.size(), 3u);
    const auto name_in = [&](const std::string& file) { return params::area_name(program_of(backup / file), map(), "prog"); };
    EXPECT_EQ(steps[0].slot, (session::Slot{4, 0}));
    EXPECT_EQ(steps[0].name, name_in("E01 AGAIN.syx"));  // before "E01.syx" in name order
    EXPECT_EQ(steps[1].slot, (session::Slot{4, 1}));
    EXPECT_EQ(steps[1].name, name_in("E02 BASS.syx"));
    EXPECT_EQ(steps[2].slot, (session::Slot{5, 9}));
    EXPECT_EQ(steps[2].name, name_in("F10 PAD SWEEP.syx"));
    EXPECT_NE(steps[0].name, steps[1].name);
    EXPECT_FALSE(session::start_restore(*s, folder / "nothing here"));
    EXPECT_EQ(s->library.message_kind, params::StatusKind::error);

    ASSERT_TRUE(session::start_restore(*s, backup));
    EXPECT_FALSE(s->put_on);  // nothing goes out before the user asks
    ASSERT_TRUE(session::put_restore_step(*s));
    ASSERT_TRUE(put_on_ended());
    EXPECT_EQ(s->restore->steps[0].state, session::RestoreStep::State::put);
    // Next: the user pressed WRITE; the next one goes on at once.
    session::next_restore(*s);
    EXPECT_EQ(s->restore->at, 1u);
    EXPECT_EQ(s->restore->steps[1].state, session::RestoreStep::State::putting);
    ASSERT_TRUE(put_on_ended());
    EXPECT_EQ(s->restore->steps[1].state, session::RestoreStep::State::put);
    EXPECT_EQ(unit.with_model([](sim::UnitModel& m) { return m.selected(); }), "E02");
    unit.flush();
    expect_unit_holds(backup / "E02 BASS.syx");
    session::next_restore(*s);
    ASSERT_TRUE(put_on_ended());
    session::skip_restore(*s);
    ASSERT_TRUE(s->restore->finished());
    EXPECT_EQ(s->restore->count(session::RestoreStep::State::put), 3u);
    EXPECT_EQ(s->library.message,
              "Restore ended: 3 of 3 programs put on their slots. Each is stored once WRITE was pressed on the JD-Xi.");

    // Stopped half-way: what was not put is said as left out.
    ASSERT_TRUE(session::start_restore(*s, backup));
    session::skip_restore(*s);
    session::stop_restore(*s);
    EXPECT_EQ(s->restore->count(session::RestoreStep::State::skipped), 3u);
    EXPECT_EQ(s->library.message,
              "Restore ended: 0 of 3 programs put on their slots (3 left out). Each is stored once WRITE was pressed on "
              "the JD-Xi.");
}
