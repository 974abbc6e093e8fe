#pragma once
// The desktop's trash (the Recycle Bin on Windows): the library never unlinks
// a program file, it hands it to the trash, where the user can take it back.
#include <filesystem>
#include <optional>
#include <string>

namespace library {

// Moves the file to the trash. The reason, in words, when it could not.
std::optional<std::string> move_to_trash(const std::filesystem::path& path);

}  // namespace library
