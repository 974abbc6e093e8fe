// --backup and the lock beside the settings: it refuses to start while
// another live Synthdesk backs up the unit, and holds the lock while it runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "audio/virtual_audio.hpp"
#include "console/console_modes.hpp"
#include "library/backup_lock.hpp"
#include "midi/virtual_ports.hpp"
#include "params/program_image.hpp"
#include "params/sysex.hpp"
#include "params/syx_file.hpp"
#include "sim/virtual_unit.hpp"
#include "support/platform.hpp"
#include "util/files.hpp"

using namespace std::chrono_literals;

namespace {

// Runs the console modes in this process against a simulated unit, with their text collected in a
// string and the lock kept in a directory of the test's own. The order of the members matters:
// unit is built from midi and map, so both must be declared before it, and env points to out.
class BackupLockMode : public ::testing::Test {
protected:
    void SetUp() override {
        env.midi = midi;
        env.audio = audio::VirtualAudio::create();
        env.out = &out;
        env.event_limit = 5s;
        env.backup_settle = 0ms;
        // User and test name are part of the path, so tests running side by side do not share a
        // lock. Anything left by an earlier run is removed before the directory is created.
        dir = std::filesystem::temp_directory_path() /
              ("synthdesk-console-lock-" + test_support::user_tag() + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "config");
        env.backup_lock = dir / "config" / "backup.lock";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    const params::ParamMap map = params::load_param_map();
    std::shared_ptr<midi::VirtualMidi> midi = midi::VirtualMidi::create();
    sim::VirtualUnit unit{midi, map};
    std::ostringstream out;
    console::ConsoleEnv env;
    std::filesystem::path dir;
};

TEST_F(BackupLockMode, RefusesWhileAnotherLiveBackupHoldsTheLock) {
    // The test's parent lives as long as the test does.
    const std::string text = std::to_string(::getppid()) + "\nJD-Xi\n";
    // The lock holds two lines, the process number and the port name. The write returns a value
    // that is true on failure, hence ASSERT_FALSE.
    ASSERT_FALSE(util::write_file_atomic(*env.backup_lock, {text.begin(), text.end()}));
    EXPECT_EQ(console::backup(env, dir / "backup"), 1);
    EXPECT_EQ(out.str(), "failed: another Synthdesk (process " + std::to_string(::getppid()) +
                             ") is backing up the JD-Xi on JD-Xi\n");
    // Flushed before the log is read, so that messages still on their way would be counted.
    unit.flush();
    EXPECT_TRUE(unit.log().empty()) << "nothing is asked of the unit";
    EXPECT_FALSE(std::filesystem::exists(dir / "backup"));
    // A run that is refused must leave the other process's lock exactly as it was.
    EXPECT_EQ(util::read_file(*env.backup_lock).bytes, std::vector<uint8_t>(text.begin(), text.end()));
}

// --send and --selftest write nothing while another live Synthdesk backs up
// this unit; a backup of another unit does not stop them.
TEST_F(BackupLockMode, SendAndSelftestWriteNothingWhileThisUnitIsBackedUp) {
    const std::filesystem::path file = dir / "program.syx";
    // The file is a snapshot of the unit's own memory, which gives send a valid program to work
    // with.
    ASSERT_FALSE(util::write_file_atomic(
        file, params::syx_bytes(params::program_snapshot(unit.memory(), map), map)));
    const std::string holder = std::to_string(::getppid());
    struct Case {
        const char* mode;
        const char* port;  // of the lock
        int status;
    };
    // A lock with an empty port name does not say which unit is meant, so it blocks like one for
    // this unit, and the message leaves out the "on" part. Only a different name lets the mode
    // run.
    for (const Case c : {Case{"send", "JD-Xi", 1}, Case{"selftest", "JD-Xi", 1}, Case{"send", "", 1},
                         Case{"send", "Another JD-Xi", 0}}) {
        SCOPED_TRACE(std::string(c.mode) + " beside a backup of '" + c.port + "'");
        const std::string text = holder + "\n" + c.port + "\n";
        ASSERT_FALSE(util::write_file_atomic(*env.backup_lock, {text.begin(), text.end()}));
        out.str("");
        unit.flush();
        // The log keeps growing from row to row, so only messages after this point belong to the
        // current one.
        const size_t before = unit.log().size();
        const int status = std::string(c.mode) == "send" ? console::send(env, file) : console::selftest(env);
        EXPECT_EQ(status, c.status) << out.str();
        unit.flush();
        size_t sets = 0;
        // Counts just the messages that parse as data sets; other traffic to the unit does not
        // count as writing.
        for (size_t k = before; k < unit.log().size(); ++k) sets += params::parse_data_set(unit.log()[k].message).has_value();
        if (c.status == 1) {
            EXPECT_EQ(out.str(), "failed: another Synthdesk (process " + holder + ") is backing up the JD-Xi" +
                                     (*c.port ? std::string(" on ") + c.port : "") + "; nothing was sent\n");
            EXPECT_EQ(sets, 0u) << "a data set reached the unit";
        } else {
            EXPECT_GT(sets, 0u);
        }
    }
}

// Its own lock names this process and the unit while it runs, and goes at the end.
TEST_F(BackupLockMode, HoldsTheLockWhileItRuns) {
    // Written only by the watcher and read only after join, so it needs no mutex.
    std::string seen;
    // Has to be running before backup, which blocks until it is finished. The watcher stops at the
    // first non-empty read, and the time limit lets join return even if no lock ever appears.
    std::thread watcher([&] {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (seen.empty() && std::chrono::steady_clock::now() < end) {
            if (auto read = util::read_file(*env.backup_lock); read.bytes) seen.assign(read.bytes->begin(), read.bytes->end());
            std::this_thread::sleep_for(1ms);
        }
    });
    const int status = console::backup(env, dir / "backup");
    watcher.join();
    EXPECT_EQ(status, 0) << out.str();
    EXPECT_EQ(seen, std::to_string(::getpid()) + "\nJD-Xi\n");
    EXPECT_FALSE(std::filesystem::exists(*env.backup_lock));
}

}  // namespace
