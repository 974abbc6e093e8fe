// What the file helpers keep and say on Linux and macOS.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "util/files.hpp"

namespace fs = std::filesystem;

namespace {

class PosixFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("synthdesk-posix-files-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(PosixFiles, AReplacedFileKeepsItsPermissions) {
    auto path = dir / "program.syx";
    std::ofstream(path) << "old";
    ::chmod(path.c_str(), 0640);
    EXPECT_EQ(util::write_file_atomic(path, {1, 2, 3}), std::nullopt);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A file that must be a regular one of bounded size: a device, a pipe or a
// larger file is refused before a byte is read (reading /dev/zero would never
// end); a file of the limit exactly, an empty one and a link to one are read.
TEST_F(PosixFiles, ARegularFileOfBoundedSizeOrNothing) {
    constexpr uintmax_t limit = 1000;
    std::ofstream(dir / "exact", std::ios::binary) << std::string(limit, 'x');
    std::ofstream(dir / "empty", std::ios::binary);
    std::ofstream(dir / "larger", std::ios::binary) << std::string(limit + 1, 'x');
    fs::create_symlink(dir / "exact", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directories(dir / "folder");
    const struct {
        fs::path path;
        std::optional<size_t> size;  // nothing: refused with `error`
        std::string error;
    } cases[] = {
        {dir / "exact", limit, ""},
        {dir / "empty", 0, ""},
        {dir / "link", limit, ""},
        {dir / "larger", std::nullopt, "larger than 1000 bytes"},
        {"/dev/zero", std::nullopt, "not a regular file"},
        {dir / "pipe", std::nullopt, "not a regular file"},
        {dir / "folder", std::nullopt, "Is a directory"},
        {dir / "nope", std::nullopt, "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto read = util::read_regular_file(c.path, limit);
        EXPECT_EQ(read.bytes ? std::optional<size_t>(read.bytes->size()) : std::nullopt, c.size);
        EXPECT_EQ(read.error, c.error);
    }
}

TEST_F(PosixFiles, ErrorsAreTheSystemsOwnText) {
    EXPECT_EQ(util::read_file(dir / "nope").error, "No such file or directory");
    EXPECT_EQ(util::write_file_atomic(dir / "no-folder" / "x.syx", {1}), "No such file or directory");
}

}  // namespace
