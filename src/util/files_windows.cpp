/*
 * Writes files on Windows so that a reader finds the old content or the new, not a half-written
 * file. The bytes first go to a temporary file in the target's folder, are flushed and closed, and
 * then a rename puts them under the final name. One writer refuses a name already taken, the other
 * replaces it. The writability check creates and removes the same kind of temporary file, leaving
 * the target itself untouched.
 */
#include <windows.h>

#include <algorithm>

#include "util/files.hpp"
#include "util/files_platform.hpp"
#include "util/windows_text.hpp"

namespace util {

std::FILE* open_for_reading(const std::filesystem::path& path) { return ::_wfopen(path.c_str(), L"rb"); }

namespace {

// A new temporary file beside `path`, named after it, opened for writing.
HANDLE temp_file_beside(const std::filesystem::path& path, std::wstring& name) {
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = L".";
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        // The process id keeps programs apart and the attempt number changes the name on each try:
        // for a.bin, process 42 and tick 1000, the second try is .a.bin.42-1001.tmp, or a later
        // tick if the clock moved on.
        name = (dir / (L"." + path.filename().wstring() + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                       std::to_wstring(::GetTickCount64() + attempt) + L".tmp"))
                   .wstring();
        HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a name already in use is worth another try. Any other failure goes straight back,
        // with its code left in GetLastError() for the caller.
        if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return h;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

std::optional<std::string> check_writable(const std::filesystem::path& path) {
    std::error_code ec;
    // Tested first because a temporary file beside a directory could well succeed and wrongly pass
    // it as a writable file.
    if (std::filesystem::is_directory(path, ec)) return windows_error_text(ERROR_DIRECTORY);
    std::wstring name;
    HANDLE h = temp_file_beside(path, name);
    if (h == INVALID_HANDLE_VALUE) return windows_error_text(::GetLastError());
    ::CloseHandle(h);
    ::DeleteFileW(name.c_str());
    return std::nullopt;
}

namespace {

// The bytes in a temporary file beside `path`, on disk and closed: its name,
// or the system's error text.
std::optional<std::string> write_temp_beside(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                                             std::wstring& name) {
    HANDLE h = temp_file_beside(path, name);
    if (h == INVALID_HANDLE_VALUE) return windows_error_text(::GetLastError());
    // The error code comes in as an argument, so it is read before CloseHandle and DeleteFileW can
    // overwrite it.
    const auto fail = [&](DWORD code) {
        ::CloseHandle(h);
        ::DeleteFileW(name.c_str());
        return std::optional<std::string>(windows_error_text(code));
    };
    size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile counts in a 32-bit DWORD, so larger data goes in pieces: 2.5 GiB takes writes
        // of 1, 1 and 0.5 GiB.
        const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(h, bytes.data() + done, chunk, &written, nullptr)) return fail(::GetLastError());
        done += written;
    }
    // Flushed before the caller renames, so the final name does not come to stand for data still
    // in the system's cache.
    if (!::FlushFileBuffers(h)) return fail(::GetLastError());
    ::CloseHandle(h);
    return std::nullopt;
}

}  // namespace

NewFile write_new_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::wstring name;
    if (auto error = write_temp_beside(path, bytes, name)) return {false, error};
    // Without MOVEFILE_REPLACE_EXISTING the move is refused when the name is taken.
    if (::MoveFileExW(name.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
    const DWORD code = ::GetLastError();
    ::DeleteFileW(name.c_str());
    // A taken name is reported by the flag alone, without error text.
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return {true, std::nullopt};
    return {false, windows_error_text(code)};
}

std::optional<std::string> write_file_atomic(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::wstring name;
    if (auto error = write_temp_beside(path, bytes, name)) return error;
    // Replaces the target in one step and returns only once it is on disk.
    if (!::MoveFileExW(name.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = ::GetLastError();
        ::DeleteFileW(name.c_str());
        return windows_error_text(code);
    }
    return std::nullopt;
}

}  // namespace util
