#pragma once
// The folders where the program keeps the user's things, per kind.
#include <filesystem>
#include <optional>

namespace util {

enum class Folder {
    config,  // settings: $XDG_CONFIG_HOME, else ~/.config
    cache,   // what can be made again (the font atlas): $XDG_CACHE_HOME, else ~/.cache
};

// The program's own folder of that kind, <base>/Synthdesk; nothing when the
// environment names no base (a relative XDG value does not count).
std::optional<std::filesystem::path> app_folder(Folder kind);

}  // namespace util
