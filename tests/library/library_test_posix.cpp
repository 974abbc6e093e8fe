// A library folder the user cannot write to: a clear error, nothing lost.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include "library_fixture.hpp"

namespace library_test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class ReadOnlyFolder : public LibraryTest {
protected:
    void TearDown() override {
        ::chmod(folder.c_str(), 0755);
        LibraryTest::TearDown();
    }
};

TEST_F(ReadOnlyFolder, RefusesToOpenAndTouchesNothing) {
    if (!test_support::folder_permissions_hold()) GTEST_SKIP() << "permissions do not hold for this user";
    put("Bass.syx", program("Bass"));
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    std::string error;
    auto lib = library::Library::open(shared_map(), folder, error);
    EXPECT_FALSE(lib);
    EXPECT_EQ(error, "Could not write to the library folder " + folder.string() + ": Permission denied");
    EXPECT_EQ(file_text(folder / "Bass.syx"), syx_text(program("Bass")));
    EXPECT_FALSE(fs::exists(folder / ".synthdesk-index.sqlite"));
}

TEST_F(ReadOnlyFolder, EditsFailClearlyAndLoseNothing) {
    if (!test_support::folder_permissions_hold()) GTEST_SKIP() << "permissions do not hold for this user";
    put("Bass.syx", program("Bass"));
    auto lib = open();
    ASSERT_TRUE(lib);
    const auto bass = named(*lib, "Bass");
    ASSERT_EQ(lib->set_tags(bass.id, {"kept"}), std::nullopt);
    const std::string sidecar = file_text(folder / ".synthdesk.json");
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    const std::string refused = "Could not write to the library folder " + folder.string() + ": ";
    const auto added = lib->add(program("Lead"), "", "file");
    EXPECT_FALSE(added.added);
    EXPECT_THAT(added.error, StartsWith(refused));
    EXPECT_THAT(lib->set_tags(bass.id, {"other"}), ::testing::Optional(StartsWith(refused)));
    EXPECT_THAT(lib->rename(bass.id, "Other"), ::testing::Optional(StartsWith(refused)));
    EXPECT_THAT(lib->import_files({folder / "Bass.syx"}).problems, ::testing::IsEmpty());

    // As it was, in the files and in the index.
    EXPECT_EQ(file_text(folder / "Bass.syx"), syx_text(program("Bass")));
    EXPECT_EQ(file_text(folder / ".synthdesk.json"), sidecar);
    EXPECT_THAT(lib->entry(bass.id)->tags, ::testing::ElementsAre("kept"));
    EXPECT_EQ(lib->entry(bass.id)->name, "Bass");
    EXPECT_EQ(lib->size(), 1u);
}

}  // namespace
}  // namespace library_test
