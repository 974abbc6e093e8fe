/*
 * Builds the path from APPDATA, or LOCALAPPDATA for the cache, read as wide characters to keep
 * non-ASCII names.
 */
#include <cstdlib>

#include "util/folders.hpp"

namespace util {

std::optional<std::filesystem::path> app_folder(Folder kind) {
    const wchar_t* base = ::_wgetenv(kind == Folder::cache ? L"LOCALAPPDATA" : L"APPDATA");
    if (!base || !*base) return std::nullopt;
    return std::filesystem::path(base) / L"Synthdesk";
}

}  // namespace util
