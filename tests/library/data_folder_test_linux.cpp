// The user's data folder on Linux ($XDG_DATA_HOME): the library's default
// place, and the trash, which is GIO's: files go to $XDG_DATA_HOME/Trash. The
// library tests of this process get a data folder of their own, set before
// GIO first reads the variable (it keeps what it read for the rest of the run).
#include <gmock/gmock.h>
#include <unistd.h>

#include <cstdlib>

#include "library/trash.hpp"
#include "library_fixture.hpp"

namespace library_test {
namespace {

fs::path private_data_home() {
    static const fs::path home = fs::temp_directory_path() / ("synthdesk-library-data-" + std::to_string(::getpid()));
    return home;
}

// Before any test (and so before GIO), and removed after them.
class PrivateTrash : public ::testing::Environment {
public:
    void SetUp() override { ::setenv("XDG_DATA_HOME", private_data_home().c_str(), 1); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(private_data_home(), ec);
    }
};
[[maybe_unused]] auto* const private_trash = ::testing::AddGlobalTestEnvironment(new PrivateTrash);

TEST_F(LibraryTest, RemovedFilesAreInTheTrashToTakeBack) {
    put("Bass.syx", program("Bass"));
    auto lib = open();
    ASSERT_TRUE(lib);
    const auto error = lib->remove(named(*lib, "Bass").id);
    if (error && error->find("needs GIO") != std::string::npos) GTEST_SKIP() << *error;
    ASSERT_EQ(error, std::nullopt);
    EXPECT_FALSE(fs::exists(folder / "Bass.syx"));
    EXPECT_EQ(file_text(private_data_home() / "Trash" / "files" / "Bass.syx"), syx_text(program("Bass")));
    EXPECT_TRUE(fs::exists(private_data_home() / "Trash" / "info" / "Bass.syx.trashinfo"));
}

TEST(DefaultFolder, IsInTheUsersDataFolder) {
    EXPECT_EQ(library::default_folder(), private_data_home() / "Synthdesk" / "library");
}

TEST(Trash, SaysWhyAFileCannotGo) {
    const auto error = library::move_to_trash(fs::temp_directory_path() / "synthdesk-no-such-file.syx");
    ASSERT_TRUE(error);
    if (error->find("needs GIO") == std::string::npos) {
        EXPECT_THAT(*error, ::testing::HasSubstr("No such file"));
    }
}

}  // namespace
}  // namespace library_test
