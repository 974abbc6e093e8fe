// Another Synthdesk backing up the unit this window is connected to: its lock
// beside the settings holds every write of the sound until it is gone, and
// this window's own backup does not start meanwhile.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/library_view.hpp"
#include "params/sysex.hpp"
#include "params/values.hpp"
#include "sim/unit_model.hpp"
#include "ui_harness.hpp"
#include "util/files.hpp"

using ui_test::UiHarness;

namespace {

struct OtherBackup : ::testing::Test {
    UiHarness h;

    void SetUp() override {
        ASSERT_TRUE(h.connect_and_read()) << h.app().session.sound.status().text;
        std::filesystem::create_directories(h.library_folder);
        h.app().tab = app::Tab::Library;
        ASSERT_TRUE(h.run_until([&] { return h.app().session.library.library && !h.app().session.library.job; }));
        h.settle();
    }
    // The lock as another process writes it: the test's parent runs for as
    // long as the test does.
    void lock(const std::string& port) {
        std::filesystem::create_directories(h.backup_lock.parent_path());
        const std::string text = std::to_string(::getppid()) + "\n" + port + "\n";
        ASSERT_FALSE(util::write_file_atomic(h.backup_lock, {text.begin(), text.end()}));
    }
    bool cutoff(int32_t value) {
        return h.app().session.sound.set_param("an", *params::find_param(*h.app().session.params, "analog", "Cutoff"), value);
    }
    // What reached the unit that writes its memory or selects a program.
    size_t writes() {
        size_t n = 0;
        for (const auto& r : h.unit_log())
            n += params::parse_data_set(r.message).has_value() || (!r.message.empty() && (r.message[0] & 0xF0) == 0xC0);
        return n;
    }
};

TEST_F(OtherBackup, HoldsEveryWriteOfTheSoundUntilItEnds) {
    const std::string port = h.app().session.sound.connected().value_or("");
    ASSERT_FALSE(port.empty());
    lock(port);
    // Seen within half a second.
    h.frame(600);
    h.frame();
    h.clear_unit_log();
    cutoff(44);
    h.frame();
    EXPECT_EQ(h.app().session.sound.status().text, app::other_backup_holds_text);
    h.app().session.sound.undo();
    h.app().session.sound.select();
    h.frames(10, 50);
    h.unit->flush();
    EXPECT_EQ(writes(), 0u);

    // This window's backup does not start beside it.
    h.click_item("library:backup");
    h.frames(2);
    ASSERT_EQ(h.app().library.backup_step, app::BackupStep::asking);
    h.click_item("library:backup_start");
    h.frames(2);
    EXPECT_FALSE(h.app().session.backup.run);
    EXPECT_EQ(h.app().session.library.message, "Another Synthdesk (process " + std::to_string(::getppid()) +
                                           ") is backing up the JD-Xi on " + port + ". The backup did not start.");

    // Gone (or of another unit): the sound reaches the unit again.
    lock("Another JD-Xi");
    h.frame(600);
    h.frame();
    EXPECT_FALSE(h.app().session.sound.writes_held());
    lock(port);
    h.frame(600);
    h.frame();
    EXPECT_TRUE(h.app().session.sound.writes_held());
    std::filesystem::remove(h.backup_lock);
    h.frame(600);
    h.frame();
    EXPECT_FALSE(h.app().session.sound.writes_held());
    EXPECT_TRUE(cutoff(45));
    h.settle();
    EXPECT_GE(writes(), 1u);
}

// A lock whose process is gone counts for nothing, and this window's own
// lock never holds it: its own backup's hold is its own to release.
TEST_F(OtherBackup, AStaleLockOrThisWindowsOwnHoldsNothing) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    std::filesystem::create_directories(h.backup_lock.parent_path());
    const std::string text = std::to_string(child) + "\nJD-Xi\n";
    ASSERT_FALSE(util::write_file_atomic(h.backup_lock, {text.begin(), text.end()}));
    h.frame(600);
    h.frame();
    EXPECT_FALSE(h.app().session.sound.writes_held());

    h.click_item("library:backup");
    h.frames(2);
    h.click_item("library:backup_start");
    ASSERT_TRUE(h.app().session.backup.run) << h.app().session.library.message;
    h.frame(600);
    h.frames(3);
    h.app().session.sound.undo();
    EXPECT_EQ(h.app().session.sound.status().text, app::backup_holds_text);
    h.click_item("library:backup_cancel");
    ASSERT_TRUE(h.run_until([&] { return h.app().library.backup_step == app::BackupStep::report; }, 30.0));
    EXPECT_FALSE(std::filesystem::exists(h.backup_lock));
    EXPECT_FALSE(h.app().session.sound.writes_held());
}

}  // namespace
