#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace util {

// Paths and UTF-8 text, both ways, the same on every platform (a path's own
// string() is the system's narrow encoding on Windows, not UTF-8).
inline std::string path_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
inline std::filesystem::path utf8_path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
// "Backup 2026-12-17 10-00/E05 PAD.syx": "/" between the parts on every platform.
inline std::string generic_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// Reads a whole file. On failure: the system's error text.
struct ReadResult {
    std::optional<std::vector<uint8_t>> bytes;
    std::string error;
};
ReadResult read_file(const std::filesystem::path& path);

// Reads a whole file that is a regular one of at most `limit` bytes. Anything
// else (a device such as /dev/zero, a pipe, a socket, a larger file) is
// refused before it is read: "not a regular file", "larger than N bytes". A
// path that cannot be opened at all gives the system's error, as read_file.
ReadResult read_regular_file(const std::filesystem::path& path, uintmax_t limit);

// Writes the bytes to a temporary file in the target's folder and renames it over
// the target, so a failure never leaves a half-written file in its place.
// Returns the system's error text on failure, nothing on success.
std::optional<std::string> write_file_atomic(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// A new file at `path`, never over one that is there: the bytes go to a
// temporary file beside it, which takes the name only while no file has it,
// in one step (two writers choosing the same free name never both get it).
// `exists` when a file has the name already; otherwise the system's error
// text on failure, nothing on success.
struct NewFile {
    bool exists = false;
    std::optional<std::string> error;
};
NewFile write_new_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Whether write_file_atomic could put a file at `path` now: not a folder, and a
// temporary file can be made beside it (made and removed again). The system's
// error text when not.
std::optional<std::string> check_writable(const std::filesystem::path& path);

}  // namespace util
