#include "util/files.hpp"
#include "util/files_platform.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace util {

std::FILE* open_for_reading(const std::filesystem::path& path) { return std::fopen(path.c_str(), "rb"); }

namespace {
// A new temporary file beside `path` (hidden, named after it): its descriptor
// and name, or -1 with errno set.
int temp_file_beside(const std::filesystem::path& path, std::vector<char>& name) {
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    name.assign(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    return ::mkstemp(name.data());
}
}  // namespace

std::optional<std::string> check_writable(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return std::string(std::strerror(EISDIR));
    std::vector<char> name;
    int fd = temp_file_beside(path, name);
    if (fd < 0) return std::string(std::strerror(errno));
    ::close(fd);
    ::unlink(name.data());
    return std::nullopt;
}

namespace {

// The bytes in a temporary file beside `path`, on disk and closed, with the
// permissions `path` has (the usual ones for a new file): its name, or the
// system's error text.
std::optional<std::string> write_temp_beside(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                                             std::vector<char>& name) {
    int fd = temp_file_beside(path, name);
    if (fd < 0) return std::string(std::strerror(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(name.data());
            return std::string(std::strerror(err));
        }
        done += static_cast<size_t>(n);
    }
    // A replaced file keeps its permissions; a new one gets the usual ones.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        ::fchmod(fd, existing.st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    int synced = ::fsync(fd);
    int err = errno;
    if (::close(fd) != 0 && synced == 0) {
        synced = -1;
        err = errno;
    }
    if (synced != 0) {
        ::unlink(name.data());
        return std::string(std::strerror(err));
    }
    return std::nullopt;
}

}  // namespace

NewFile write_new_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::vector<char> name;
    if (auto error = write_temp_beside(path, bytes, name)) return {false, error};
    // A second name for the whole file, refused when the name is taken.
    if (::link(name.data(), path.c_str()) == 0) {
        ::unlink(name.data());
        return {};
    }
    if (errno == EEXIST) {
        ::unlink(name.data());
        return {true, std::nullopt};
    }
    // A file system without links: the name is taken by an empty file made
    // only if none is there, then the whole file is renamed over it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        const int err = errno;
        ::unlink(name.data());
        if (err == EEXIST) return {true, std::nullopt};
        return {false, std::string(std::strerror(err))};
    }
    ::close(fd);
    if (std::rename(name.data(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(name.data());
        ::unlink(path.c_str());
        return {false, std::string(std::strerror(err))};
    }
    return {};
}

std::optional<std::string> write_file_atomic(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::vector<char> name;
    if (auto error = write_temp_beside(path, bytes, name)) return error;
    if (std::rename(name.data(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(name.data());
        return std::string(std::strerror(err));
    }
    return std::nullopt;
}

}  // namespace util
