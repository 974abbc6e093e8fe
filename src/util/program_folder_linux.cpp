/*
 * Reads the /proc/self/exe link and returns its parent folder, or nothing on failure.
 */
#include "util/program_folder.hpp"

namespace util {

std::optional<std::filesystem::path> program_folder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || exe.empty()) return std::nullopt;
    return exe.parent_path();
}

}  // namespace util
