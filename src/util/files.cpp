#include "util/files.hpp"

#include <cerrno>
#include <cstring>

#include "util/files_platform.hpp"

namespace util {

ReadResult read_file(const std::filesystem::path& path) {
    FILE* f = open_for_reading(path);
    if (!f) return {std::nullopt, std::strerror(errno)};
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    for (;;) {
        size_t n = std::fread(buf, 1, sizeof buf, f);
        bytes.insert(bytes.end(), buf, buf + n);
        if (n < sizeof buf) break;
    }
    bool failed = std::ferror(f) != 0;
    int err = errno;
    std::fclose(f);
    if (failed) return {std::nullopt, std::strerror(err ? err : EIO)};
    return {std::move(bytes), {}};
}

}  // namespace util
