#pragma once
// What the file helpers do per platform.
#include <cstdio>
#include <filesystem>

namespace util {

// fopen(path, "rb") with the path in the platform's own form (UTF-16 on Windows).
std::FILE* open_for_reading(const std::filesystem::path& path);

}  // namespace util
