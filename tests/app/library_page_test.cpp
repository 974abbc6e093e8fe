// The LIBRARY page: search as you type, auditioning (what reaches the unit),
// keeping or leaving an audition, files dropped onto the window, and the
// backup's progress and cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/library_view.hpp"
#include "library/backup_lock.hpp"
#include "library/library.hpp"
#include "model/sound.hpp"
#include "params/sysex.hpp"
#include "params/syx_file.hpp"
#include "params/values.hpp"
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

}  // namespace
