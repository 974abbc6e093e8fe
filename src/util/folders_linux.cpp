#include "util/folders.hpp"

#include <cstdlib>

namespace util {

std::optional<std::filesystem::path> app_folder(Folder kind) {
    const char* variable = kind == Folder::config ? "XDG_CONFIG_HOME" : "XDG_CACHE_HOME";
    const char* under_home = kind == Folder::config ? ".config" : ".cache";
    std::filesystem::path base;
    if (const char* xdg = std::getenv(variable); xdg && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / under_home;
    } else {
        return std::nullopt;
    }
    return base / "Synthdesk";
}

}  // namespace util
