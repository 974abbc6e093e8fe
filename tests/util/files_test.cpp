/*
 * Checks the whole-file helpers on real files in a temporary folder that is made and removed
 * around each test. Besides the contents, the tests count the folder's entries, which shows
 * whether a temporary file was left behind.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "util/files.hpp"

namespace fs = std::filesystem;

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder.
        dir = fs::temp_directory_path() / ("synthdesk-files-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Counts direct entries only; what lies inside a subfolder doesn't add to it.
    size_t entries() const { return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
    fs::path dir;
};

TEST_F(Files, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
    // A name out of ASCII: the platform's own path form is used throughout.
    auto path = dir / fs::u8path("Ãcid bass «1».syx");
    // Longer than the three bytes written next, so a write that failed to shorten the file would
    // show.
    std::ofstream(path) << "old content that is longer";
    EXPECT_EQ(util::write_file_atomic(path, {1, 2, 3}), std::nullopt);
    auto back = util::read_file(path);
    ASSERT_TRUE(back.bytes);
    EXPECT_EQ(*back.bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(entries(), 1u);
}

// A new file takes a free name whole, and never one that is taken.
TEST_F(Files, ANewFileNeverReplacesOneThatIsThere) {
    const auto path = dir / fs::u8path("Ãcid bass.syx");
    const auto made = util::write_new_file(path, {1, 2, 3});
    EXPECT_FALSE(made.exists);
    EXPECT_EQ(made.error, std::nullopt);
    const auto again = util::write_new_file(path, {9});
    // A taken name is reported through exists and is not an error; a missing folder, further down,
    // is one.
    EXPECT_TRUE(again.exists);
    EXPECT_EQ(again.error, std::nullopt);
    EXPECT_EQ(util::read_file(path).bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(entries(), 1u) << "a temporary file was left";
    EXPECT_TRUE(util::write_new_file(dir / "no-folder" / "x.syx", {1}).error.has_value());
}

TEST_F(Files, FailuresNameTheSystemsErrorAndLeaveTheOldFile) {
    auto missing = util::read_file(dir / "nope");
    EXPECT_FALSE(missing.bytes);
    EXPECT_FALSE(missing.error.empty());

    EXPECT_TRUE(util::write_file_atomic(dir / "no-folder" / "x.syx", {1}).has_value());
    EXPECT_EQ(entries(), 0u);
    // A folder in the way of the target: the rename fails and the temporary file goes.
    fs::create_directories(dir / "taken" / "inside");
    EXPECT_TRUE(util::write_file_atomic(dir / "taken", {1}).has_value());
    EXPECT_TRUE(fs::is_directory(dir / "taken"));
    // The one entry is "taken" itself, as "inside" lies a level deeper.
    EXPECT_EQ(entries(), 1u);
}

TEST_F(Files, ReadsLargeFilesWhole) {
    std::vector<uint8_t> big(200000);
    // The cast wraps at 256, so index 9 gives 279 - 256 = 23. Neighbouring bytes differ, which
    // makes a shifted or missing byte visible.
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 31);
    ASSERT_EQ(util::write_file_atomic(dir / "big", big), std::nullopt);
    EXPECT_EQ(util::read_file(dir / "big").bytes, big);
}
