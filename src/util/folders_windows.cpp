#include <cstdlib>

#include "util/folders.hpp"

namespace util {

std::optional<std::filesystem::path> app_folder(Folder kind) {
    const wchar_t* base = ::_wgetenv(kind == Folder::config ? L"APPDATA" : L"LOCALAPPDATA");
    if (!base || !*base) return std::nullopt;
    return std::filesystem::path(base) / L"Synthdesk";
}

}  // namespace util
