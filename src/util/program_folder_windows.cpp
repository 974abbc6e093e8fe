/*
 * Asks Windows for the executable's path, doubling the buffer until it fits.
 */
#include <windows.h>

#include <vector>

#include "util/program_folder.hpp"

namespace util {

std::optional<std::filesystem::path> program_folder() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0) return std::nullopt;
        // A truncated path returns the full buffer size, so only a smaller count is complete.
        if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n)).parent_path();
        buffer.resize(buffer.size() * 2);  // cut short: a longer path
    }
}

}  // namespace util
