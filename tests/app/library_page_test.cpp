// The LIBRARY page: search as you type, auditioning (what reaches the unit),
// keeping or leaving an audition, files dropped onto the window, and the
// backup's progress and cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/edit_guard.hpp"
#include "app/library_view.hpp"
#include "app/pointer_taps.hpp"
#include "library/backup_lock.hpp"
#include "library/library.hpp"
#include "model/sound.hpp"
#include "params/sysex.hpp"
#include "params/syx_file.hpp"
#include "params/values.hpp"
#include "session/put_on.hpp"
#include "sim/unit_model.hpp"
#include "ui_harness.hpp"
#include "util/files.hpp"

using ui_test::Bytes;
using ui_test::UiHarness;

namespace {

struct LibraryPage : ::testing::Test {
    UiHarness h;
    std::vector<std::string> names{"WARM PAD", "BRASS STAB", "PAD SWEEP", "DEEP BASS"};

    void SetUp() override {
        ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text;
        std::filesystem::create_directories(h.library_folder);
        // Four programs of the simulated unit's making, each with its own name.
        for (size_t i = 0; i < names.size(); ++i) write_program(h.library_folder / (names[i] + ".syx"), names[i], i);
        h.app().tab = app::Tab::Library;
        ASSERT_TRUE(h.run_until([&] {
            return h.app().session.library.library && !h.app().session.library.job && h.app().library.results.size() > names.size();
        })) << h.app().session.library.open_error;
    }

    params::ProgramImage program(const std::string& name, size_t which) {
        sim::UnitModel unit(*h.app().session.params);
        const auto& bank = params::bank_info(4);  // E02 …
        unit.load_program(bank.select_lsb, uint8_t(bank.program_offset + which + 1));
        params::ProgramImage image = params::program_snapshot(unit.memory(), *h.app().session.params);
        EXPECT_TRUE(params::write_area_name(image, *h.app().session.params, "prog", name));
        return image;
    }
    void write_program(const std::filesystem::path& path, const std::string& name, size_t which) {
        ASSERT_EQ(params::save_syx(program(name, which), *h.app().session.params, path).kind, params::StatusKind::success);
    }
    std::vector<std::string> shown_names() {
        std::vector<std::string> out;
        for (const auto& e : h.app().library.results) out.push_back(e.name);
        return out;
    }
    void press(ImGuiKey key) {
        h.key(key, true);
        h.frame();
        h.key(key, false);
    }
    void ctrl_z() {
        h.set_ctrl(true);
        h.key(ImGuiKey_Z, true);
        h.frame();
        h.key(ImGuiKey_Z, false);
        h.set_ctrl(false);
    }
    void search(const std::string& text) {
        h.click_item("library:search");
        h.key(ImGuiKey_A, true);
        h.set_ctrl(true);
        h.frame();
        h.set_ctrl(false);
        h.key(ImGuiKey_A, false);
        h.type(text);
        h.frames(3);
    }
};

TEST_F(LibraryPage, SearchNarrowsAsYouTypeWithTheBestMatchFirst) {
    // The program read on connecting was kept too (in Recent).
    EXPECT_EQ(shown_names(),
              (std::vector<std::string>{"BRASS STAB", "DEEP BASS", "PAD SWEEP", "SIM PROGRAM", "WARM PAD"}));
    search("pad");
    EXPECT_EQ(shown_names(), (std::vector<std::string>{"PAD SWEEP", "WARM PAD"}));
    search("pad s");
    EXPECT_EQ(shown_names(), (std::vector<std::string>{"PAD SWEEP"}));
    search("zzz");
    EXPECT_TRUE(shown_names().empty());
}

// A click plays the program on the unit: only the bytes in which it differs
// from what the unit holds are sent. Down plays the next; Escape goes back to
// the sound before; Enter keeps one as the current sound.
// A header sorts the list by its column, again the other way, a third time
// back to the best match first; the count says how many of all match.
TEST_F(LibraryPage, HeadersSortAndTheCountSaysHowManyMatch) {
    const auto best_first = shown_names();
    const size_t all = h.app().session.library.library->size();
    EXPECT_EQ(app::results_count_text(h.app()), std::to_string(all) + " programs");
    auto sorted = best_first;
    std::ranges::sort(sorted);
    h.click_item("library:column:Name");
    h.frames(2);
    EXPECT_EQ(shown_names(), sorted);
    h.click_item("library:column:Name");
    h.frames(2);
    EXPECT_EQ(shown_names(), std::vector<std::string>(sorted.rbegin(), sorted.rend()));
    h.click_item("library:column:Name");
    h.frames(3);
    EXPECT_EQ(shown_names(), best_first);

    // Sorted, a new search keeps the order.
    h.click_item("library:column:Name");
    h.click_item("library:search");
    h.type("pad");
    h.frames(3);
    EXPECT_EQ(shown_names(), (std::vector<std::string>{"PAD SWEEP", "WARM PAD"}));
    EXPECT_EQ(app::results_count_text(h.app()), "2 of " + std::to_string(all) + " programs");
}

// Down from the search field goes to the first result (and plays it); Up
// from the first result goes back to the field.
TEST_F(LibraryPage, DownAndUpMoveBetweenTheFieldAndTheResults) {
    h.click_item("library:search");
    h.type("pad");
    h.frames(3);
    ASSERT_FALSE(h.app().library.results.empty());
    press(ImGuiKey_DownArrow);
    h.frames(2);
    ASSERT_TRUE(h.app().library.selected);
    EXPECT_EQ(*h.app().library.selected, h.app().library.results.front().id);
    EXPECT_TRUE(h.app().session.sound.auditioning());
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    press(ImGuiKey_UpArrow);
    h.frames(3);
    EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the search field did not get the keyboard back";
}

TEST_F(LibraryPage, AClickAuditionsByTheBytesThatDiffer) {
    h.settle();
    const params::ProgramImage before = params::program_snapshot(h.unit_memory(), *h.app().session.params);
    h.clear_unit_log();
    h.click_item("library:row:DEEP BASS");
    ASSERT_TRUE(h.run_until([&] { return h.app().session.sound.settled() && !h.app().session.sound.verifying(); }));
    h.settle();
    const params::ProgramImage wanted = program("DEEP BASS", 3);
    EXPECT_EQ(params::program_snapshot(h.unit_memory(), *h.app().session.params), wanted);
    EXPECT_TRUE(h.app().session.sound.auditioning());
    EXPECT_EQ(h.app().session.sound.status().text, "Auditioning \"DEEP BASS\": verified, the JD-Xi holds it.");
    // Every data set starts and ends on a byte that differed.
    size_t sent_bytes = 0, program_bytes = 0;
    for (const auto& [id, bytes] : wanted.areas) program_bytes += bytes.size();
    for (const auto& m : h.unit_received()) {
        const auto set = params::parse_data_set(m);
        if (!set) continue;
        const params::Area* area = params::area_at(*h.app().session.params, set->address);
        ASSERT_TRUE(area);
        const size_t from = set->address - area->address.linear();
        const auto& was = *before.get(area->id);
        EXPECT_NE(was[from], set->data.front()) << area->label << " sent a byte that did not differ";
        EXPECT_NE(was[from + set->data.size() - 1], set->data.back()) << area->label;
        sent_bytes += set->data.size();
    }
    EXPECT_GT(sent_bytes, 0u);
    EXPECT_LT(sent_bytes, program_bytes);

    h.key(ImGuiKey_Escape, true);
    h.frame();
    h.key(ImGuiKey_Escape, false);
    h.settle();
    EXPECT_FALSE(h.app().session.sound.auditioning());
    EXPECT_EQ(params::program_snapshot(h.unit_memory(), *h.app().session.params), before);

    h.click_item("library:row:BRASS STAB");
    h.key(ImGuiKey_DownArrow, true);
    h.frame();
    h.key(ImGuiKey_DownArrow, false);
    h.settle();
    EXPECT_EQ(params::program_snapshot(h.unit_memory(), *h.app().session.params), program("DEEP BASS", 3));
    h.key(ImGuiKey_Enter, true);
    h.frame();
    h.key(ImGuiKey_Enter, false);
    h.settle();
    EXPECT_FALSE(h.app().session.sound.auditioning());
    EXPECT_EQ(params::area_name(h.app().session.image(), *h.app().session.params, "prog"), "DEEP BASS");
    // One step back to the sound before.
    EXPECT_EQ(h.app().session.sound.history().size(), 1u);
    EXPECT_FALSE(h.app().session.sound.edited());
    // Leaving the page keeps what was kept.
    h.app().tab = app::Tab::Program;
    h.frames(2);
    h.settle();
    EXPECT_EQ(params::program_snapshot(h.unit_memory(), *h.app().session.params), program("DEEP BASS", 3));
}

TEST_F(LibraryPage, LeavingThePageEndsAnAudition) {
    h.settle();
    const params::ProgramImage before = params::program_snapshot(h.unit_memory(), *h.app().session.params);
    h.click_item("library:row:WARM PAD");
    h.settle();
    ASSERT_TRUE(h.app().session.sound.auditioning());
    h.click_item("tab:Program");
    h.frames(2);
    h.settle();
    EXPECT_FALSE(h.app().session.sound.auditioning());
    EXPECT_EQ(params::program_snapshot(h.unit_memory(), *h.app().session.params), before);
}

// The parameter search finds programs of the library too and opens the page at one.
TEST_F(LibraryPage, TheParameterSearchFindsPrograms) {
    h.app().tab = app::Tab::Program;
    h.frame();
    h.set_ctrl(true);
    h.key(ImGuiKey('F'), true);
    h.frame();
    h.key(ImGuiKey('F'), false);
    h.set_ctrl(false);
    h.frame();
    h.type("brass");
    h.frames(2);
    h.click_item("search:program:BRASS STAB");
    h.frames(2);
    EXPECT_EQ(h.app().tab, app::Tab::Library);
    ASSERT_TRUE(h.app().library.selected);
    EXPECT_EQ(h.app().session.library.library->entry(*h.app().library.selected)->name, "BRASS STAB");
    EXPECT_TRUE(h.rect("library:row:BRASS STAB"));
    EXPECT_FALSE(h.app().session.sound.auditioning()) << "finding a program plays it";
}

// Files dropped onto the window go into the library; a broken one is named
// and left where it is.
TEST_F(LibraryPage, DroppedFilesAreImported) {
    const auto outside = h.library_folder.parent_path() / (h.library_folder.filename().string() + "-drop");
    std::filesystem::create_directories(outside);
    write_program(outside / "dropped.syx", "DROPPED ONE", 5);
    ASSERT_FALSE(util::write_file_atomic(outside / "broken.syx", Bytes{0xF0, 0x41, 0x10}));
    h.app().tab = app::Tab::Program;
    h.frame();
    h.app().drop_files({outside / "dropped.syx", outside / "broken.syx"});
    h.frames(3);
    EXPECT_EQ(h.app().tab, app::Tab::Library);
    EXPECT_EQ(h.app().session.library.library->size(), names.size() + 2);  // and the program read on connecting
    EXPECT_NE(std::find(shown_names().begin(), shown_names().end(), "DROPPED ONE"), shown_names().end());
    EXPECT_EQ(h.app().session.library.message_kind, params::StatusKind::error);
    EXPECT_NE(h.app().session.library.message.find("Imported 1 program (1 not a program)."), std::string::npos)
        << h.app().session.library.message;
    EXPECT_TRUE(std::filesystem::exists(outside / "broken.syx"));
    std::filesystem::remove_all(outside);
}

// The backup asks first, shows its progress, and a cancel leaves only whole
// files; the program selected before is selected again.
TEST_F(LibraryPage, BackupShowsProgressAndCancels) {
    h.settle();
    h.click_item("library:backup");
    h.frames(2);
    ASSERT_EQ(h.app().library.backup_step, app::BackupStep::asking);
    h.click_item("library:backup_start");
    ASSERT_EQ(h.app().library.backup_step, app::BackupStep::running);
    ASSERT_TRUE(h.run_until([&] { return h.app().session.backup.run && h.app().session.backup.run->progress().done >= 3; },
                            60.0));
    // Other Synthdesk processes see it: the lock names this process and the unit.
    const auto lock = util::read_file(h.backup_lock);
    ASSERT_TRUE(lock.bytes) << lock.error;
    EXPECT_EQ(std::string(lock.bytes->begin(), lock.bytes->end()),
              std::to_string(library::current_process_id()) + "\n" + h.app().session.sound.connected().value_or("?") + "\n");
    ASSERT_TRUE(h.rect("library:backup_progress"));
    h.app().probes.erase("library:backup_window");
    h.frames(2);
    EXPECT_FALSE(h.rect("library:backup_window")) << "the backup holds the window in a dialog";
    // The library is browsed and searched meanwhile; a click plays nothing.
    search("pad");
    EXPECT_EQ(shown_names(), (std::vector<std::string>{"PAD SWEEP", "WARM PAD"}));
    h.click_item("library:row:WARM PAD");
    h.frames(2);
    EXPECT_FALSE(h.app().session.sound.auditioning());
    EXPECT_EQ(h.app().session.sound.status().text, app::backup_holds_text);
    // Nothing of the editor's reaches the unit while the backup reads it:
    // an undo behind the backup's window is refused and says why.
    const size_t programs_before = h.app().session.backup.run->progress().done;
    h.app().session.sound.undo();
    ctrl_z();
    h.frame();
    EXPECT_EQ(h.app().session.sound.status().text, app::backup_holds_text);
    EXPECT_GE(h.app().session.backup.run->progress().done, programs_before);
    h.click_item("library:backup_cancel");
    ASSERT_TRUE(h.run_until([&] { return h.app().library.backup_step == app::BackupStep::report; }, 30.0));
    EXPECT_EQ(h.app().session.backup.report.value_or("").rfind("Backup cancelled: kept ", 0), 0u) << h.app().session.backup.report.value_or("");
    EXPECT_FALSE(std::filesystem::exists(h.backup_lock));
    size_t files = 0;
    for (const auto& f : std::filesystem::directory_iterator(h.app().session.backup.folder)) {
        ++files;
        const auto read = library::read_program_file(*h.app().session.params, f.path());
        EXPECT_TRUE(read.image) << f.path() << ": " << read.error;
        EXPECT_EQ(f.path().extension(), ".syx") << "a file left half-written";
    }
    EXPECT_GE(files, 3u);
    EXPECT_LT(files, 256u);
    // A01 again, and read as a select reads.
    ASSERT_TRUE(h.run_until([&] { return h.app().session.sound.settled() && !h.app().session.sound.select_pending(); }, 30.0));
    h.settle();
    EXPECT_EQ(app::program_label(h.app().session.sound.bank(), h.app().session.sound.program()), "A01");
    EXPECT_EQ(params::program_snapshot(h.app().session.image(), *h.app().session.params),
              params::program_snapshot(h.unit_memory(), *h.app().session.params));
}

// Unsaved work keeps its mark through an audition and its check, so keeping
// a library program asks first; kept, it is one undo step away from the work.
TEST_F(LibraryPage, KeepingAProgramOverUnsavedWorkAsksAndCanBeUndone) {
    h.settle();
    ASSERT_TRUE(h.app().session.sound.set_param("an", *params::find_param(*h.app().session.params, "analog", "Cutoff"), 44));
    h.settle();
    const params::ProgramImage work = params::program_snapshot(h.unit_memory(), *h.app().session.params);
    h.click_item("library:row:WARM PAD");
    h.settle();
    h.key(ImGuiKey_Escape, true);
    h.frame();
    h.key(ImGuiKey_Escape, false);
    h.settle();
    ASSERT_EQ(params::program_snapshot(h.unit_memory(), *h.app().session.params), work);
    EXPECT_TRUE(h.app().session.sound.edited()) << "the way back's check cleared the unsaved mark";

    h.click_item("library:row:PAD SWEEP");
    h.settle();
    press(ImGuiKey_Enter);
    h.frames(2);
    ASSERT_TRUE(h.app().edit_guard.waiting) << "kept over unsaved work without asking";
    h.click_item("guard_cancel");
    h.frames(2);
    EXPECT_TRUE(h.app().session.sound.auditioning()) << "Cancel kept it anyway";
    press(ImGuiKey_Enter);
    h.frames(2);
    h.click_item("guard_discard");
    h.settle();
    EXPECT_FALSE(h.app().session.sound.auditioning());
    EXPECT_EQ(params::program_snapshot(h.unit_memory(), *h.app().session.params), program("PAD SWEEP", 2));
    h.app().tab = app::Tab::Program;
    h.frames(2);
    ctrl_z();
    h.settle();
    EXPECT_EQ(params::program_snapshot(h.unit_memory(), *h.app().session.params), work) << "Ctrl+Z did not bring the work back";
    EXPECT_TRUE(h.app().session.sound.edited());
}

// A program kept from the library is named as the library's: the guard over
// its edits asks about it, not about the slot whose temporary program holds it.
TEST_F(LibraryPage, AKeptProgramIsNamedAsTheLibrarysNotTheSlots) {
    h.settle();
    h.click_item("library:row:PAD SWEEP");
    h.settle();
    press(ImGuiKey_Enter);
    h.settle();
    ASSERT_FALSE(h.app().session.sound.auditioning());
    EXPECT_EQ(h.app().session.sound.origin(), "\"PAD SWEEP\" from the library");
    ASSERT_TRUE(h.app().session.sound.set_param("an", *params::find_param(*h.app().session.params, "analog", "Cutoff"), 50));
    app::replace_sound(h.app(), app::StepProgram{1});
    h.frames(2);
    ASSERT_TRUE(h.app().edit_guard.waiting);
    EXPECT_EQ(h.app().edit_guard.question, "Keep your edits to \"PAD SWEEP\" from the library?");
    h.click_item("guard_cancel");
    h.frames(2);
    EXPECT_TRUE(h.app().session.sound.edited());
}

// The guard over unsaved work offers the library: the work is kept there, and
// what was asked for follows (here the library program replaces it).
TEST_F(LibraryPage, TheGuardKeepsTheWorkInTheLibraryThenGoesOn) {
    h.settle();
    ASSERT_TRUE(h.app().session.sound.set_param("an", *params::find_param(*h.app().session.params, "analog", "Cutoff"), 45));
    h.settle();
    const params::ProgramImage work = h.app().session.sound.edited_sound();
    const size_t before = h.app().session.library.library->size();
    h.click_item("library:row:DEEP BASS");
    h.settle();
    press(ImGuiKey_Enter);
    h.frames(2);
    ASSERT_TRUE(h.app().edit_guard.waiting);
    h.click_item("guard_library");
    h.settle();
    EXPECT_FALSE(h.app().edit_guard.waiting);
    EXPECT_FALSE(h.app().session.sound.auditioning());
    EXPECT_EQ(params::program_snapshot(h.unit_memory(), *h.app().session.params), program("DEEP BASS", 3));
    ASSERT_EQ(h.app().session.library.library->size(), before + 1);
    bool kept = false;
    for (const auto& entry : h.app().session.library.library->search({})) {
        const auto file = h.app().session.library.library->program(entry.id);
        kept = kept || (file.image && params::program_snapshot(*file.image, *h.app().session.params) ==
                                          params::program_snapshot(work, *h.app().session.params));
    }
    EXPECT_TRUE(kept) << "the work is not in the library";
}

// "Put on E01…" over unsaved work asks first, then selects the slot, sends
// the program and checks it, and says to press WRITE; a backup goes back the
// same way, one slot at a time, the walk listing what is done.
TEST_F(LibraryPage, AProgramAndABackupGoBackOnTheUserSlots) {
    h.settle();
    const auto& map = *h.app().session.params;
    ASSERT_TRUE(h.app().session.sound.set_param("an", *params::find_param(map, "analog", "Cutoff"), 46));
    h.settle();
    h.click_item("library:row:PAD SWEEP");
    h.settle();
    h.click_item("library:put_on");
    h.frames(2);
    ASSERT_TRUE(h.rect("library:put_on_popup")) << "no slot asked for";
    h.click_item("library:put_bank:F");
    h.frames(2);
    h.click_item("library:put_on_go");
    h.frames(2);
    ASSERT_TRUE(h.app().edit_guard.waiting) << "put on over unsaved work without asking";
    h.click_item("guard_discard");
    ASSERT_TRUE(h.run_until([&] { return h.app().session.put_on && !h.app().session.put_on->running(); }, 30.0));
    h.settle();
    EXPECT_EQ(h.app().session.sound.status().text, session::put_on_done_text({5, 0}, "PAD SWEEP"));
    EXPECT_EQ(h.unit->with_model([](sim::UnitModel& m) { return m.selected(); }), "F01");
    EXPECT_EQ(params::program_snapshot(h.unit_memory(), map), program("PAD SWEEP", 2));
    EXPECT_FALSE(h.app().session.sound.auditioning());

    // A backup of two programs, chosen in the dialog.
    const auto backup = h.library_folder / "Backup 2026-12-17 10-00";
    std::filesystem::create_directories(backup);
    write_program(backup / "E02 DEEP BASS.syx", "DEEP BASS", 3);
    write_program(backup / "E03 BRASS STAB.syx", "BRASS STAB", 1);
    h.dialogs->answers.push_back(backup);
    h.click_item("library:restore");
    h.frames(2);
    ASSERT_TRUE(h.rect("library:restore_window"));
    EXPECT_EQ(h.unit->with_model([](sim::UnitModel& m) { return m.selected(); }), "F01") << "sent before the user asked";
    h.click_item("library:restore_put");
    ASSERT_TRUE(h.run_until([&] { return h.app().session.restore->steps[0].state == session::RestoreStep::State::put; }, 30.0));
    h.frames(2);
    EXPECT_EQ(params::program_snapshot(h.unit_memory(), map), program("DEEP BASS", 3));
    h.click_item("library:restore_next");
    ASSERT_TRUE(h.run_until([&] { return h.app().session.restore->steps[1].state == session::RestoreStep::State::put; }, 30.0));
    h.frames(2);
    EXPECT_EQ(h.unit->with_model([](sim::UnitModel& m) { return m.selected(); }), "E03");
    EXPECT_EQ(params::program_snapshot(h.unit_memory(), map), program("BRASS STAB", 1));
    h.click_item("library:restore_next");  // "Done"
    h.frames(2);
    EXPECT_TRUE(h.app().session.restore->finished());
    EXPECT_EQ(h.app().session.library.message,
              "Restore ended: 2 of 2 programs put on their slots. Each is stored once WRITE was pressed on the JD-Xi.");
    h.click_item("library:restore_close");
    h.app().probes.erase("library:restore_window");
    h.frames(2);
    EXPECT_FALSE(h.rect("library:restore_window"));
}

// The unit keeps 12 characters of a name: the field takes no more, and says
// how many are left.
// A tap whose pointer arrives in the same instant (a touch screen, a remote
// desktop): the toolkit alone lets it pass over a row when another row was
// hovered; through the shell's taps the row is chosen.
TEST_F(LibraryPage, ATapWhosePointerArrivesWithItChoosesTheRow) {
    app::PointerTaps taps;
    bool through_taps = false;
    h.before_update = [&](app::EditorApp&) {
        if (through_taps) taps.before_frame(h.io().MouseDown);
    };
    const auto tap = [&](const std::string& row) {
        h.move_to(h.centre("library:row:DEEP BASS").x, h.centre("library:row:DEEP BASS").y);
        h.frames(2);
        const ImVec2 at = h.centre("library:row:" + row);
        h.move_to(at.x, at.y);
        h.press();
        if (through_taps) {
            taps.moved();
            taps.pressed(0);
        }
        h.frame();
        h.release();
        h.frames(3);
    };
    tap("WARM PAD");
    EXPECT_FALSE(h.app().library.selected) << "the toolkit took the tap by itself";

    through_taps = true;
    tap("WARM PAD");
    ASSERT_TRUE(h.app().library.selected);
    EXPECT_EQ(h.app().session.library.library->entry(*h.app().library.selected)->name, "WARM PAD");
}

// Several rows at once: Ctrl+click adds one, Shift+click a run, Ctrl+A all
// listed; they are favoured, tagged, exported (one file or a folder) and
// moved to the trash together.
TEST_F(LibraryPage, SeveralRowsAreMarkedTaggedExportedAndTrashedTogether) {
    const auto with_key = [&](void (UiHarness::*set)(bool), const std::string& row) {
        (h.*set)(true);
        h.click_item("library:row:" + row);
        (h.*set)(false);
        h.frames(2);
    };
    h.click_item("library:row:BRASS STAB");
    h.settle();
    with_key(&UiHarness::set_ctrl, "PAD SWEEP");
    EXPECT_EQ(app::marked_entries(h.app()).size(), 2u);
    with_key(&UiHarness::set_shift, "WARM PAD");  // the run from PAD SWEEP
    std::vector<std::string> marked;
    for (const int64_t id : app::marked_entries(h.app()))
        marked.push_back(h.app().session.library.library->entry(id)->name);
    EXPECT_EQ(marked, (std::vector<std::string>{"PAD SWEEP", "SIM PROGRAM", "WARM PAD"}));
    ASSERT_TRUE(h.rect("library:marked_trash"));

    h.click_item("library:marked_favourite");
    h.frames(2);  // the status line it leaves moves the page down
    h.click_item("library:marked_tags");
    h.frame();
    EXPECT_TRUE(h.io().WantTextInput);
    h.type("live, pads");
    h.frame();
    h.click_item("library:marked_tags_button");
    h.frames(2);
    EXPECT_EQ(h.app().session.library.message, "Tagged 3 programs live, pads.") << h.app().library.marked_tags_text;
    for (const auto& name : marked) {
        const auto entry = h.app().session.library.library->search(library::Query{name, {}, false, 1, {}}).front();
        EXPECT_TRUE(entry.favourite) << name;
        EXPECT_EQ(entry.tags, (std::vector<std::string>{"live", "pads"})) << name;
    }

    // One file, the programs one after another.
    const auto out = h.library_folder.parent_path() / (h.library_folder.filename().string() + "-export");
    std::filesystem::create_directories(out);
    h.dialogs->answers.push_back(out / "three.syx");
    h.click_item("library:export_file");
    h.frames(2);
    const auto bytes = util::read_file(out / "three.syx").bytes;
    ASSERT_TRUE(bytes) << h.app().session.library.message;
    std::vector<uint8_t> expected;
    for (const int64_t id : app::marked_entries(h.app())) {
        const auto one = params::syx_bytes(*h.app().session.library.library->program(id).image, *h.app().session.params);
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(*bytes, expected);
    EXPECT_EQ(h.app().session.library.message, "Exported 3 programs to " + util::path_utf8(out / "three.syx") + ".");

    // Ctrl+A: every one listed, each into a file of its own.
    h.set_ctrl(true);
    press(ImGuiKey_A);
    h.set_ctrl(false);
    h.frames(2);
    EXPECT_EQ(app::marked_entries(h.app()).size(), h.app().library.results.size());
    h.dialogs->answers.push_back(out / "all");
    h.click_item("library:export_folder");
    h.frames(2);
    size_t files = 0;
    for (const auto& f : std::filesystem::directory_iterator(out / "all")) files += f.path().extension() == ".syx";
    EXPECT_EQ(files, h.app().library.results.size());

    const size_t before = h.app().library.results.size();
    with_key(&UiHarness::set_ctrl, "WARM PAD");  // taken away again
    h.click_item("library:marked_trash");
    h.frames(3);
    EXPECT_EQ(h.app().library.results.size(), 1u);
    EXPECT_EQ(h.app().library.results[0].name, "WARM PAD");
    EXPECT_EQ(h.app().session.library.message, "Moved " + std::to_string(before - 1) + " programs to the trash.");
    // Ctrl+Z on the page takes the move back: every one is there again, tagged as it was.
    ctrl_z();
    h.frames(3);
    EXPECT_EQ(h.app().library.results.size(), before);
    EXPECT_EQ(h.app().session.library.message, "Undone: Move " + std::to_string(before - 1) + " programs to the trash.");
    EXPECT_EQ(h.app().session.library.library->search(library::Query{"PAD SWEEP", {}, false, 1, {}}).front().tags,
              (std::vector<std::string>{"live", "pads"}));
    std::filesystem::remove_all(out);
}

// The folder tree beside the list: a click on a folder shows what it holds,
// "All programs" everything again.
TEST_F(LibraryPage, AFolderOfTheTreeNarrowsTheList) {
    h.click_item("library:folder:Recent");
    h.frames(2);
    EXPECT_EQ(shown_names(), (std::vector<std::string>{"SIM PROGRAM"}));
    h.click_item("library:folder:");
    h.frames(2);
    EXPECT_EQ(shown_names().size(), names.size() + 1);

    // Two rows moved into a new folder: the tree has it, and it holds them.
    h.click_item("library:row:DEEP BASS");
    h.settle();
    h.set_ctrl(true);
    h.click_item("library:row:WARM PAD");
    h.set_ctrl(false);
    h.frames(2);
    h.click_item("library:move_folder");
    h.type("Live set");
    h.frame();
    h.click_item("library:move_folder_button");
    h.frames(3);
    EXPECT_EQ(h.app().session.library.message, "Move 2 programs to \"Live set\": done.");
    h.click_item("library:folder:Live set");
    h.frames(2);
    EXPECT_EQ(shown_names(), (std::vector<std::string>{"DEEP BASS", "WARM PAD"}));
}

// A row dragged onto a folder of the tree moves there (the chosen rows with
// it, when it is among them); a right click on a folder renames it, its
// programs and the list going along.
TEST_F(LibraryPage, RowsDraggedOntoTheTreeAndAFolderRenamed) {
    // Where the rows and the tree are once a click's audition (and its line
    // above the list) has settled; the press that starts the drag comes after
    // the time of a double click (which would keep the row's sound).
    const auto drag_onto = [&](const std::string& row, const std::string& folder) {
        h.settle();
        h.frames(2, 250.0);
        const ImVec2 from = h.centre("library:row:" + row), to = h.centre("library:folder:" + folder);
        h.drag(from.x, from.y, to.x, to.y, 8);
        h.frames(3);
    };
    h.click_item("library:row:DEEP BASS");
    h.settle();
    h.click_item("library:move_folder");
    h.type("Live set");
    h.frame();
    h.click_item("library:move_folder_button");
    h.frames(3);
    drag_onto("BRASS STAB", "Live set");
    EXPECT_EQ(h.app().session.library.message, "Move a program to \"Live set\": done.");
    h.click_item("library:folder:Live set");
    h.frames(2);
    EXPECT_EQ(shown_names(), (std::vector<std::string>{"BRASS STAB", "DEEP BASS"}));
    // Two chosen in the whole list, one dragged: both go.
    h.click_item("library:folder:");
    h.frames(2);
    h.click_item("library:row:WARM PAD");
    h.set_ctrl(true);
    h.click_item("library:row:PAD SWEEP");
    h.set_ctrl(false);
    h.frames(2);
    drag_onto("PAD SWEEP", "Live set");
    EXPECT_EQ(h.app().session.library.message, "Move 2 programs to \"Live set\": done.");
    h.click_item("library:folder:Live set");
    h.frames(2);
    EXPECT_EQ(shown_names(), (std::vector<std::string>{"BRASS STAB", "DEEP BASS", "PAD SWEEP", "WARM PAD"}));

    // Renamed with a right click: the list shows it under its new name.
    const ImVec2 at = h.centre("library:folder:Live set");
    h.move_to(at.x, at.y);
    h.frame();
    h.io().MouseDown[1] = true;
    h.frame();
    h.io().MouseDown[1] = false;
    h.frames(2);
    ASSERT_TRUE(h.rect("library:folder_name")) << "no menu to rename the folder";
    h.key(ImGuiKey_A, true);
    h.set_ctrl(true);
    h.frame();
    h.set_ctrl(false);
    h.key(ImGuiKey_A, false);
    h.type("Gigs/2026");
    h.key(ImGuiKey_Enter, true);
    h.frame();
    h.key(ImGuiKey_Enter, false);
    h.frames(3);
    EXPECT_EQ(h.app().session.library.message, "Renamed the folder \"Live set\" to \"Gigs/2026\".");
    EXPECT_EQ(h.app().library.folder, "Gigs/2026");
    EXPECT_EQ(shown_names(), (std::vector<std::string>{"BRASS STAB", "DEEP BASS", "PAD SWEEP", "WARM PAD"}));
    EXPECT_TRUE(h.rect("library:folder:Gigs/2026"));
    EXPECT_TRUE(std::filesystem::exists(h.library_folder / "Gigs/2026/BRASS STAB.syx"));
}

TEST_F(LibraryPage, RenameTakesTwelveCharactersAndSaysWhatIsLeft) {
    h.click_item("library:row:BRASS STAB");
    h.settle();
    h.click_item("library:name");
    h.frame();
    h.key(ImGuiKey_A, true);
    h.set_ctrl(true);
    h.frame();
    h.key(ImGuiKey_A, false);
    h.set_ctrl(false);
    h.frame();
    h.type("my very long bass name");
    h.frames(2);
    EXPECT_EQ(h.app().library.name_text, "MY VERY LONG");
    press(ImGuiKey_Enter);
    h.frames(3);
    const auto selected = h.app().session.library.library->entry(*h.app().library.selected);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->name, "MY VERY LONG");
}

}  // namespace

namespace {

ui_test::HarnessOptions offline() {
    ui_test::HarnessOptions options;
    options.unit_present = false;
    return options;
}

// Programs of these names in the library's folder, as files the user put there.
void put_programs(UiHarness& h, const std::vector<std::string>& names) {
    std::filesystem::create_directories(h.library_folder);
    for (const auto& name : names) {
        sim::UnitModel unit(*h.app().session.params);
        params::ProgramImage image = params::program_snapshot(unit.memory(), *h.app().session.params);
        ASSERT_TRUE(params::write_area_name(image, *h.app().session.params, "prog", name));
        ASSERT_EQ(params::save_syx(image, *h.app().session.params, h.library_folder / (name + ".syx")).kind,
                  params::StatusKind::success);
    }
}

}  // namespace

// Without a unit the library is there all the same: its page lists and
// searches what is on disk (the other pages say how to connect), and the
// card says the JD-Xi is needed to hear a program.
TEST(LibraryOffline, ThePageListsAndSearchesWithoutTheUnit) {
    UiHarness h(offline());
    put_programs(h, {"WARM PAD", "DEEP BASS"});
    h.app().tab = app::Tab::Analog;
    ASSERT_TRUE(h.run_until([&] { return h.rect("first_connect").has_value(); }));
    h.app().tab = app::Tab::Library;
    ASSERT_TRUE(h.run_until([&] { return h.app().library.results.size() == 2; })) << h.app().session.library.open_error;
    h.frames(2);
    EXPECT_FALSE(h.rect("first_connect"));
    h.click_item("library:search");
    h.type("bass");
    h.frames(3);
    ASSERT_EQ(h.app().library.results.size(), 1u);
    EXPECT_EQ(h.app().library.results[0].name, "DEEP BASS");
    h.click_item("library:row:DEEP BASS");
    h.frames(2);
    EXPECT_TRUE(h.rect("library:offline"));
}

// The LIBRARY page in the smallest window the editor allows, the unit read.
struct LibraryLayout : ::testing::Test {
    static ui_test::HarnessOptions smallest() {
        ui_test::HarnessOptions options;
        options.width = 1000.0f;
        options.height = 640.0f;
        return options;
    }
    UiHarness h{smallest()};

    void SetUp() override {
        ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text;
        h.app().tab = app::Tab::Library;
        ASSERT_TRUE(h.run_until([&] { return !h.app().library.results.empty(); }))
            << h.app().session.library.open_error;
        h.frames(2);
    }
};

// At the smallest window the page stays whole: with nothing found the
// message stands above the bottom bar and the details beside the list; the
// details' buttons are in view without scrolling the page.
TEST_F(LibraryLayout, TheListItsMessageAndTheDetailsStayInViewAtTheSmallestSize) {
    const auto page = h.app().central_rect;
    const auto in_view = [&](const char* key) {
        const auto r = h.rect(key);
        return r && r->y0 >= page.y0 && r->y1 <= page.y1 && r->x1 <= page.x1;
    };
    h.click_item("library:row:" + h.app().library.results[0].name);
    h.frames(3);
    EXPECT_TRUE(in_view("library:keep"));
    EXPECT_TRUE(in_view("library:delete"));

    h.click_item("library:search");
    h.type("zzq");
    h.frames(3);
    ASSERT_TRUE(h.app().library.results.empty());
    EXPECT_TRUE(in_view("library:empty"));
    const auto message = h.rect("library:empty");
    const auto name = h.rect("library:name");
    ASSERT_TRUE(message && name);
    EXPECT_LT(name->y0, message->y0) << "the details went below the list";
    EXPECT_GT(name->x0, message->x0);
}

// A report naming many programs that could not be read scrolls in its
// window: Close stays on the screen at the smallest size, and Escape closes.
TEST_F(LibraryLayout, ALongBackupReportKeepsItsCloseInReach) {
    std::string report = "Backed up 0 of 256 user programs in \"Backup 2026-12-18 10-00\". Not read whole: ";
    for (unsigned i = 0; i < 256; ++i) report += params::program_label(4 + i / 64, i % 64) + " (no reply for: Analog), ";
    h.app().session.backup.report = report;
    h.app().library.backup_step = app::BackupStep::report;
    h.frames(3);
    const auto close = h.rect("library:backup_close");
    ASSERT_TRUE(close);
    EXPECT_LE(close->y1, smallest().height);
    EXPECT_GE(close->y0, 0.0f);
    h.key(ImGuiKey_Escape, true);
    h.frame();
    h.key(ImGuiKey_Escape, false);
    h.frames(2);
    EXPECT_EQ(h.app().library.backup_step, app::BackupStep::none);
}

// A program whose file left the folder while the editor was closed (a sync
// not done yet) is still listed, dimmed and said to be missing; nothing plays
// it, and removing it forgets it without a trash to go to.
TEST(LibraryOffline, AMissingFileIsListedAndCanBeRemoved) {
    UiHarness h(offline());
    put_programs(h, {"WARM PAD", "DEEP BASS"});
    {
        std::string error;
        auto lib = library::Library::open(h.app().session.params, h.library_folder, error);
        ASSERT_TRUE(lib) << error;
        auto q = library::Query{};
        q.text = "DEEP BASS";
        const auto found = lib->search(q);
        ASSERT_FALSE(found.empty());
        ASSERT_EQ(lib->set_tags(found.front().id, {"dub"}), std::nullopt);
    }
    std::filesystem::remove(h.library_folder / "DEEP BASS.syx");

    h.app().tab = app::Tab::Library;
    ASSERT_TRUE(h.run_until([&] { return h.app().library.results.size() == 2; })) << h.app().session.library.open_error;
    h.frames(2);
    h.click_item("library:row:DEEP BASS");
    h.frames(2);
    EXPECT_TRUE(h.rect("library:missing"));
    EXPECT_FALSE(h.rect("library:offline"));
    ASSERT_TRUE(h.app().library.selected);
    const auto entry = h.app().session.library.library->entry(*h.app().library.selected);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->missing);
    EXPECT_EQ(entry->tags, std::vector<std::string>{"dub"});
    EXPECT_NE(h.app().session.library.message_kind, params::StatusKind::error) << h.app().session.library.message;

    h.click_item("library:delete");
    h.frames(3);
    ASSERT_EQ(h.app().library.results.size(), 1u);
    EXPECT_EQ(h.app().library.results[0].name, "WARM PAD");
    EXPECT_EQ(h.app().session.library.message, "Removed \"DEEP BASS\" from the library (its file was already gone).");
}
