// What the file helpers keep and say on Linux and macOS.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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

TEST_F(PosixFiles, ErrorsAreTheSystemsOwnText) {
    EXPECT_EQ(util::read_file(dir / "nope").error, "No such file or directory");
    EXPECT_EQ(util::write_file_atomic(dir / "no-folder" / "x.syx", {1}), "No such file or directory");
}

}  // namespace
