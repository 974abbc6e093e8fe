/*
 * Guards the unit with a lock file that names the process and port using it. take() creates the
 * file, the BackupLock it returns removes it on destruction, and live_backup_lock() tells other
 * processes whether a holder still runs. Both reading paths go through read_lock(), so a file that
 * cannot be parsed counts as no lock. BackupLockWatch caches the answer for callers that ask
 * often.
 */
#include "library/backup_lock.hpp"

#include <string_view>
#include <system_error>

#include "util/files.hpp"
#include "util/folders.hpp"

namespace library {

namespace {

constexpr const char* lock_name = "backup.lock";

// "<process id>\n<port name>\n"
std::vector<uint8_t> lock_bytes(const LockHolder& holder) {
    const std::string text = std::to_string(holder.process) + "\n" + holder.port + "\n";
    return {text.begin(), text.end()};
}

std::optional<LockHolder> read_lock(const std::filesystem::path& file) {
    const auto read = util::read_file(file);
    if (!read.bytes) return std::nullopt;
    const std::string text(read.bytes->begin(), read.bytes->end());
    // For "4242\nPort A\n" the first break is at 4, so the id is "4242" and the rest is the port.
    // Without a break, line is npos, the whole text is the id and the port stays empty.
    const size_t line = text.find('\n');
    LockHolder holder;
    try {
        size_t used = 0;
        holder.process = std::stoll(text.substr(0, line), &used);
        // stoll stops at the first character that is no digit, so "12x" would pass as 12;
        // comparing the characters used (2) with the line length (3) rejects it.
        if (used != std::min(line, text.size())) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (line != std::string::npos) {
        holder.port = text.substr(line + 1);
        if (!holder.port.empty() && holder.port.back() == '\n') holder.port.pop_back();
    }
    return holder;
}

}  // namespace

std::optional<std::filesystem::path> backup_lock_file() {
    const auto folder = util::app_folder(util::Folder::config);
    if (!folder) return std::nullopt;
    return *folder / lock_name;
}

std::optional<LockHolder> live_backup_lock(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return std::nullopt;
    auto holder = read_lock(file);
    // This process's own lock does not count, so take() can replace one it left behind instead of
    // refusing itself.
    if (!holder || holder->process == current_process_id() || !process_alive(holder->process)) return std::nullopt;
    return holder;
}

bool backs_up(const LockHolder& holder, const std::string& port) {
    return holder.port.empty() || port.empty() || holder.port == port;
}

std::string lock_holder_text(const LockHolder& holder) {
    return "another Synthdesk (process " + std::to_string(holder.process) + ") is backing up the JD-Xi" +
           (holder.port.empty() ? "" : " on " + holder.port);
}

BackupLock::Taken BackupLock::take(const std::filesystem::path& file, const std::string& port) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    // The whole file beside the lock first, then linked in under the lock's
    // name: the link fails when a lock is there already.
    const auto whole = file.parent_path() / (util::path_utf8(file.filename()) + "." +
                                             std::to_string(current_process_id()));
    // The process id in the temporary name keeps two processes from writing over each other's file
    // before the link.
    if (auto failed = util::write_file_atomic(whole, lock_bytes({current_process_id(), port})))
        return {nullptr, "cannot write " + util::path_utf8(file) + ": " + *failed};
    Taken taken;
    // A stale lock (or one of this process's own) is put aside once.
    for (int attempt = 0; attempt < 2 && !taken.lock; ++attempt) {
        std::filesystem::create_hard_link(whole, file, error);
        if (!error) {
            taken.lock.reset(new BackupLock(file));
        } else if (auto holder = live_backup_lock(file)) {
            taken.refused = lock_holder_text(*holder);
            break;
        } else if (std::filesystem::exists(file)) {
            // Nobody live holds it: the next round tries the link again. A failed removal shows up
            // there as another failed link.
            std::filesystem::remove(file, error);
        } else {
            taken.refused = "cannot write " + util::path_utf8(file) + ": " + error.message();
        }
    }
    // Both rounds can end in a removal without setting a reason; the caller still gets one.
    if (!taken.lock && taken.refused.empty()) taken.refused = "cannot take " + util::path_utf8(file);
    // Only the extra name goes; after a successful link the content lives on under the lock's
    // name.
    std::filesystem::remove(whole, error);
    return taken;
}

BackupLock::~BackupLock() {
    const auto holder = read_lock(file_);
    std::error_code error;
    // Another process may have replaced the lock meanwhile, and its file must stay.
    if (holder && holder->process == current_process_id()) std::filesystem::remove(file_, error);
}

const std::optional<LockHolder>& BackupLockWatch::look(Clock::time_point now) {
    if (last_ && now - *last_ < interval_) return holder_;
    last_ = now;
    holder_ = live_backup_lock(file_);
    return holder_;
}

}  // namespace library
