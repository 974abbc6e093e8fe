/*
 * Answers the two process questions of the backup lock through the Windows API.
 */
#include <windows.h>

#include "library/backup_lock.hpp"

namespace library {

int64_t current_process_id() { return int64_t(::GetCurrentProcessId()); }

bool process_alive(int64_t process) {
    if (process <= 0) return false;
    HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(process));
    if (!handle) return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // An ended process can still be opened while handles to it remain, so its exit code decides.
    const bool running = ::GetExitCodeProcess(handle, &code) && code == STILL_ACTIVE;
    ::CloseHandle(handle);
    return running;
}

}  // namespace library
