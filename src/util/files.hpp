#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace util {

// Reads a whole file. On failure: the system's error text.
struct ReadResult {
    std::optional<std::vector<uint8_t>> bytes;
    std::string error;
};
ReadResult read_file(const std::filesystem::path& path);

// Writes the bytes to a temporary file in the target's folder and renames it over
// the target, so a failure never leaves a half-written file in its place.
// Returns the system's error text on failure, nothing on success.
std::optional<std::string> write_file_atomic(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace util
