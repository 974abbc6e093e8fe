/*
 * Reads whole files into memory and returns a failed open or read as text. Both public readers go
 * through read_up_to(), which enforces the limit on the bytes that really arrive.
 * read_regular_file() looks at type and size beforehand, because merely opening a pipe can block.
 */
#include "util/files.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "util/files_platform.hpp"

namespace util {

namespace {

// Everything up to `limit` bytes; nothing and `too_long` set when there is more.
ReadResult read_up_to(const std::filesystem::path& path, uintmax_t limit, bool& too_long) {
    too_long = false;
    FILE* f = open_for_reading(path);
    if (!f) return {std::nullopt, std::strerror(errno)};
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    for (;;) {
        size_t n = std::fread(buf, 1, sizeof buf, f);
        // Tested before the bytes are kept, so the result never exceeds the limit; exactly `limit`
        // bytes still pass.
        if (bytes.size() + n > limit) {
            too_long = true;
            break;
        }
        bytes.insert(bytes.end(), buf, buf + n);
        // A short count means the end or an error, which ferror() tells apart below.
        if (n < sizeof buf) break;
    }
    bool failed = std::ferror(f) != 0;
    // Saved before fclose(), which may change it; EIO replaces a 0 so that a failure does not read
    // as success.
    int err = errno;
    std::fclose(f);
    if (failed) return {std::nullopt, std::strerror(err ? err : EIO)};
    if (too_long) return {std::nullopt, {}};
    return {std::move(bytes), {}};
}

std::string larger_than(uintmax_t limit) { return "larger than " + std::to_string(limit) + " bytes"; }

}  // namespace

ReadResult read_file(const std::filesystem::path& path) {
    bool too_long = false;
    return read_up_to(path, UINTMAX_MAX, too_long);
}

ReadResult read_regular_file(const std::filesystem::path& path, uintmax_t limit) {
    std::error_code error;
    // Follows symbolic links, so a link to a regular file is accepted.
    const auto status = std::filesystem::status(path, error);
    // What cannot be looked at, or is a folder, fails as opening it does.
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
        if (!std::filesystem::is_regular_file(status)) return {std::nullopt, "not a regular file"};
        if (const auto size = std::filesystem::file_size(path, error); !error && size > limit)
            return {std::nullopt, larger_than(limit)};
    }
    // It may have grown since.
    bool too_long = false;
    ReadResult result = read_up_to(path, limit, too_long);
    // read_up_to() leaves the text empty in this case.
    if (too_long) result.error = larger_than(limit);
    return result;
}

}  // namespace util
