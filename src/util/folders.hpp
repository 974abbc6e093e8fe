#pragma once
// The folders where the program keeps the user's things, per kind.
#include <filesystem>
#include <optional>

namespace util {

enum class Folder {
    config,  // settings
    cache,   // what can be made again (the font atlas)
    data,    // what the user keeps (the program library)
};

// The program's own folder of that kind, <base>/Synthdesk, where <base> is
//   Linux:   $XDG_CONFIG_HOME or ~/.config; $XDG_CACHE_HOME or ~/.cache;
//            $XDG_DATA_HOME or ~/.local/share (a relative XDG value does not count);
//   macOS:   ~/Library/Application Support; ~/Library/Caches; ~/Library/Application Support;
//   Windows: %APPDATA%; %LOCALAPPDATA%; %APPDATA%.
// Nothing when the environment names no base.
std::optional<std::filesystem::path> app_folder(Folder kind);

}  // namespace util
