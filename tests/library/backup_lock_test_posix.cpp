// The backup's lock beside the settings: taken whole by one owner at a time,
// seen by the others while its process lives, ignored once that process is
// gone, removed by its owner only. The other owner is a child process.
#include "library/backup_lock.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <thread>

#include "support/platform.hpp"
#include "util/files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A process other than this one, alive until stopped.
class OtherProcess {
public:
    OtherProcess() : id_(::fork()) {
        if (id_ == 0) {
            for (;;) ::pause();
        }
    }
    ~OtherProcess() { stop(); }
    int64_t id() const { return id_; }
    // Ends it and reaps it: its id names no process afterwards.
    void stop() {
        if (!running_) return;
        running_ = false;
        ::kill(id_, SIGKILL);
        ::waitpid(id_, nullptr, 0);
    }

private:
    pid_t id_;
    bool running_ = true;
};

void write_lock(const fs::path& file, int64_t process, const std::string& port) {
    const std::string text = std::to_string(process) + "\n" + port + "\n";
    ASSERT_FALSE(util::write_file_atomic(file, {text.begin(), text.end()}));
}

std::string file_text(const fs::path& file) {
    const auto read = util::read_file(file);
    return read.bytes ? std::string(read.bytes->begin(), read.bytes->end()) : "(none)";
}

class BackupLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("synthdesk-lock-" + test_support::user_tag() + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        file = root / "Synthdesk" / "backup.lock";
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
    fs::path file;
};

TEST_F(BackupLockTest, LivesBesideTheSettings) {
    test_support::ScopedConfigHome home(root.string());
    EXPECT_EQ(library::backup_lock_file(), root / "Synthdesk" / "backup.lock");
}

// Taken: the file says who and which unit; this process does not hold
// itself off; the lock goes with its owner, whole, and nothing else is left.
TEST_F(BackupLockTest, TakenHeldAndRemovedByItsOwner) {
    EXPECT_FALSE(library::live_backup_lock(file));
    {
        auto taken = library::BackupLock::take(file, "JD-Xi MIDI 1");
        ASSERT_TRUE(taken.lock) << taken.refused;
        EXPECT_EQ(file_text(file), std::to_string(::getpid()) + "\nJD-Xi MIDI 1\n");
        EXPECT_FALSE(library::live_backup_lock(file));
        // A second backup of this process takes it over.
        auto again = library::BackupLock::take(file, "JD-Xi MIDI 1");
        EXPECT_TRUE(again.lock) << again.refused;
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::is_empty(file.parent_path()));
}

// Two owners: while the other lives its lock refuses this one; once it is
// gone its lock is stale, ignored and replaced.
TEST_F(BackupLockTest, ALiveLockRefusesAStaleOneIsTakenOver) {
    OtherProcess other;
    fs::create_directories(file.parent_path());
    write_lock(file, other.id(), "JD-Xi");
    const auto holder = library::live_backup_lock(file);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->process, other.id());
    EXPECT_EQ(holder->port, "JD-Xi");
    auto refused = library::BackupLock::take(file, "JD-Xi");
    EXPECT_FALSE(refused.lock);
    EXPECT_EQ(refused.refused,
              "another Synthdesk (process " + std::to_string(other.id()) + ") is backing up the JD-Xi on JD-Xi");
    EXPECT_EQ(file_text(file), std::to_string(other.id()) + "\nJD-Xi\n");

    other.stop();
    EXPECT_FALSE(library::live_backup_lock(file));
    auto taken = library::BackupLock::take(file, "JD-Xi");
    ASSERT_TRUE(taken.lock) << taken.refused;
    EXPECT_EQ(file_text(file), std::to_string(::getpid()) + "\nJD-Xi\n");
}

// A lock another owner wrote over this one's (after finding it stale) stays
// when this owner ends.
TEST_F(BackupLockTest, TheOwnerRemovesOnlyItsOwnLock) {
    OtherProcess other;
    auto taken = library::BackupLock::take(file, "JD-Xi");
    ASSERT_TRUE(taken.lock);
    write_lock(file, other.id(), "JD-Xi");
    taken.lock.reset();
    EXPECT_EQ(file_text(file), std::to_string(other.id()) + "\nJD-Xi\n");
}

// What a lock file can hold that names no live holder.
TEST_F(BackupLockTest, FilesNamingNoLiveHolderCountForNothing) {
    fs::create_directories(file.parent_path());
    const std::string texts[] = {"", "\n", "abc\nJD-Xi\n", "12x\nJD-Xi\n", "0\nJD-Xi\n", "-1\n",
                                 std::to_string(::getpid()) + "\nJD-Xi\n"};
    for (const auto& text : texts) {
        ASSERT_FALSE(util::write_file_atomic(file, {text.begin(), text.end()}));
        EXPECT_FALSE(library::live_backup_lock(file)) << text;
        auto taken = library::BackupLock::take(file, "JD-Xi");
        EXPECT_TRUE(taken.lock) << text << taken.refused;
    }
}

// The watch looks at most once per interval; in between its finding stands.
TEST_F(BackupLockTest, TheWatchLooksAtMostTwiceASecond) {
    OtherProcess other;
    library::BackupLockWatch watch(file);
    const library::BackupLockWatch::Clock::time_point start{};
    EXPECT_FALSE(watch.look(start));
    fs::create_directories(file.parent_path());
    write_lock(file, other.id(), "JD-Xi");
    EXPECT_FALSE(watch.look(start + 499ms));
    ASSERT_TRUE(watch.look(start + 500ms));
    EXPECT_EQ(watch.look(start + 500ms)->process, other.id());
    other.stop();
    EXPECT_TRUE(watch.look(start + 999ms));
    EXPECT_FALSE(watch.look(start + 1000ms));
}

// A folder where the lock cannot be written: refused with the system's words.
TEST_F(BackupLockTest, ALockThatCannotBeWrittenIsRefused) {
    fs::create_directories(root);
    ASSERT_FALSE(util::write_file_atomic(root / "Synthdesk", {1}));
    auto taken = library::BackupLock::take(file, "JD-Xi");
    EXPECT_FALSE(taken.lock);
    EXPECT_EQ(taken.refused.rfind("cannot write " + util::path_utf8(file) + ": ", 0), 0u) << taken.refused;
}

}  // namespace
