// A library folder the user cannot write to: a clear error, nothing lost.
// A process killed in the middle of a change: the next start finds it whole.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <thread>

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

// Each change is made over and over by another process, which is killed at
// a moment of chance, many times; the next start finds the library whole:
// every program still there (none missing, none lost), every visible file a
// whole program, what was said of a program as it was or as the change made
// it, and the sidecars readable. (Moving to the trash is the desktop's; its
// library side is the same as a move's.)
TEST_F(LibraryTest, AKillAtAnyMomentOfAChangeLeavesTheLibraryWhole) {
    put("Bass.syx", program("Bass"));
    put("Pads/Warm.syx", program("Warm"));
    {
        auto lib = open();
        ASSERT_TRUE(lib);
        ASSERT_EQ(lib->set_tags(named(*lib, "Bass").id, {"low"}), std::nullopt);
        ASSERT_EQ(lib->set_tags(named(*lib, "Warm").id, {"soft"}), std::nullopt);
    }
    // The changes, each step of a round made on the entry holding "low" or
    // the first one.
    const auto target = [](library::Library& lib) {
        for (const auto& e : lib.search({}))
            if (std::find(e.tags.begin(), e.tags.end(), "low") != e.tags.end()) return e;
        return lib.search({}).front();
    };
    struct Change {
        const char* what;
        std::function<void(library::Library&, int)> step;
    };
    // Every tag a change gives (the program tagged "low" keeps it throughout).
    const std::set<std::string> tags{"low", "soft", "odd", "even"};
    const Change changes[] = {
        {"rename", [&](library::Library& lib, int round) { lib.rename(target(lib).id, round % 2 ? "ALPHA" : "BETA"); }},
        {"tags, notes and favourite",
         [&](library::Library& lib, int round) {
             const auto id = target(lib).id;
             lib.set_tags(id, {"low", round % 2 ? "odd" : "even"});
             lib.set_notes(id, std::string(size_t(round % 7) * 50, 'n'));
             lib.set_favourite(id, round % 2);
         }},
        {"move", [&](library::Library& lib, int round) { lib.move_to(target(lib).id, round % 2 ? "Moved/Deep" : ""); }},
        {"add", [&](library::Library& lib, int round) { lib.add(program("New " + std::to_string(round)), "Added", "test"); }},
    };
    std::mt19937 chance(20261218);
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        for (int kill = 0; kill < 12; ++kill) {
            SCOPED_TRACE("kill " + std::to_string(kill));
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(ready[0]);
                std::string error;
                auto lib = library::Library::open(shared_map(), folder, error);
                if (!lib) ::_exit(3);
                if (::write(ready[1], "r", 1) != 1) ::_exit(4);
                for (int round = 0;; ++round) change.step(*lib, round);
            }
            ::close(ready[1]);
            char c = 0;
            const bool opened = ::read(ready[0], &c, 1) == 1;
            ::close(ready[0]);
            if (opened) std::this_thread::sleep_for(std::chrono::microseconds(chance() % 30000));
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(opened) << "the other process could not open the library (status " << status << ")";

            auto lib = open();
            ASSERT_TRUE(lib);
            for (const auto& notice : lib->take_notices()) ADD_FAILURE() << notice;
            const auto entries = lib->search({});
            size_t low = 0, soft = 0;
            for (const auto& e : entries) {
                EXPECT_FALSE(e.missing) << e.name << " is missing";
                for (const auto& tag : e.tags) {
                    low += tag == "low";
                    soft += tag == "soft";
                    EXPECT_TRUE(tags.count(tag)) << e.name << ": " << tag;
                }
            }
            EXPECT_EQ(low, 1u) << "the program tagged low";
            EXPECT_EQ(soft, 1u) << "the program tagged soft";
            for (const auto& item : fs::recursive_directory_iterator(folder)) {
                const auto name = item.path().filename().string();
                if (!item.is_regular_file() || name.front() == '.' || item.path().extension() != ".syx") continue;
                const auto read = library::read_program_file(map(), item.path());
                EXPECT_TRUE(read.image) << item.path() << ": " << read.error;
            }
            if (HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace library_test
