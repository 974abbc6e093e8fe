#pragma once
// Where the running program's executable is.
#include <filesystem>
#include <optional>

namespace util {

// The folder holding the executable; nothing when the system does not say.
std::optional<std::filesystem::path> program_folder();

}  // namespace util
