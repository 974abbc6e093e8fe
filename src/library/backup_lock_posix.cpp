#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "library/backup_lock.hpp"

namespace library {

int64_t current_process_id() { return int64_t(::getpid()); }

// Signal 0 checks without sending: a process of another user answers EPERM.
bool process_alive(int64_t process) {
    if (process <= 0) return false;
    return ::kill(pid_t(process), 0) == 0 || errno == EPERM;
}

}  // namespace library
