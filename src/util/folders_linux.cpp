/*
 * Takes the base folder from the environment variable for the kind, or else from a path under
 * HOME. It only builds the path and creates nothing.
 */
#include "util/folders.hpp"

#include <cstdlib>

namespace util {

namespace {
struct Base {
    const char* variable;
    const char* under_home;
};

Base base_of(Folder kind) {
    switch (kind) {
        case Folder::config: return {"XDG_CONFIG_HOME", ".config"};
        case Folder::cache: return {"XDG_CACHE_HOME", ".cache"};
        case Folder::data: return {"XDG_DATA_HOME", ".local/share"};
    }
    // Reached only by a value outside the enum.
    return {"XDG_CONFIG_HOME", ".config"};
}
}  // namespace

std::optional<std::filesystem::path> app_folder(Folder kind) {
    const Base wanted = base_of(kind);
    std::filesystem::path base;
    if (const char* xdg = std::getenv(wanted.variable); xdg && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        // With HOME=/home/u and no usable XDG_CACHE_HOME, the cache folder becomes
        // /home/u/.cache/Synthdesk.
        base = std::filesystem::path(home) / wanted.under_home;
    } else {
        return std::nullopt;
    }
    return base / "Synthdesk";
}

}  // namespace util
