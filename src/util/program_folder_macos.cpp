/*
 * Asks dyld for the executable's path, resolves symbolic links and returns the parent folder.
 */
#include <mach-o/dyld.h>

#include <cstdint>
#include <vector>

#include "util/program_folder.hpp"

namespace util {

std::optional<std::filesystem::path> program_folder() {
    uint32_t size = 0;
    // With no room given, this call only stores the needed size.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
    std::error_code error;
    const auto exe = std::filesystem::canonical(buffer.data(), error);
    if (error) return std::nullopt;
    return exe.parent_path();
}

}  // namespace util
