/*
 * Builds the folder's path under HOME, where config and data share one place; an unset or empty
 * HOME gives nothing.
 */
#include <cstdlib>

#include "util/folders.hpp"

namespace util {

std::optional<std::filesystem::path> app_folder(Folder kind) {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    const char* under_home = kind == Folder::cache ? "Library/Caches" : "Library/Application Support";
    return std::filesystem::path(home) / under_home / "Synthdesk";
}

}  // namespace util
