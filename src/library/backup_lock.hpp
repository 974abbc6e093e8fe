#pragma once
// Whoever backs up the unit says so in a lock file beside the settings: its
// process id and the unit's port name. Other Synthdesk processes on that unit
// see it and send nothing to the unit until it is gone. A lock whose process
// no longer runs (a backup that crashed) is stale and counts for nothing.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace library {

struct LockHolder {
    int64_t process = 0;
    std::string port;  // the unit's port name
};

// "<settings folder>/backup.lock"; nothing when there is no settings folder.
std::optional<std::filesystem::path> backup_lock_file();

// The holder of the lock at `file` when it is a live process other than this one.
std::optional<LockHolder> live_backup_lock(const std::filesystem::path& file);

// Whether the holder backs up the unit on `port` (a lock or a port without a
// name counts as that unit).
bool backs_up(const LockHolder& holder, const std::string& port);

// "another Synthdesk (process 4242) is backing up the JD-Xi on <port>"
std::string lock_holder_text(const LockHolder& holder);

// The lock, held for as long as the object lives: removed when it goes, if
// the file is still this process's lock.
class BackupLock {
public:
    struct Taken {
        std::unique_ptr<BackupLock> lock;
        std::string refused;  // when no lock: why (another live holder, the system's error)
    };
    // Made whole or not at all: two processes taking it at once, one gets it.
    static Taken take(const std::filesystem::path& file, const std::string& port);
    ~BackupLock();
    BackupLock(const BackupLock&) = delete;
    BackupLock& operator=(const BackupLock&) = delete;

private:
    explicit BackupLock(std::filesystem::path file) : file_(std::move(file)) {}
    std::filesystem::path file_;
};

// Looks for a live foreign lock at most once per `interval` (a stat while
// there is no file); in between the last finding stands.
class BackupLockWatch {
public:
    using Clock = std::chrono::steady_clock;
    explicit BackupLockWatch(std::filesystem::path file, std::chrono::milliseconds interval = std::chrono::milliseconds(500))
        : file_(std::move(file)), interval_(interval) {}
    const std::optional<LockHolder>& look(Clock::time_point now);

private:
    std::filesystem::path file_;
    std::chrono::milliseconds interval_;
    std::optional<Clock::time_point> last_;
    std::optional<LockHolder> holder_;
};

// Per platform: this process's id; whether a process of that id runs.
int64_t current_process_id();
bool process_alive(int64_t process);

}  // namespace library
