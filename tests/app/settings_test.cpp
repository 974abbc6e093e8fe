// The settings file: what it cannot take in whole is kept aside, never written
// over, and said once; a failed save is said once, not at every save.
#include "app/settings.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "support/platform.hpp"
#include "util/files.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& path) {
    // An error becomes part of the text, so a failed comparison prints why the file could not be
    // read.
    auto file = util::read_file(path);
    return file.bytes ? std::string(file.bytes->begin(), file.bytes->end()) : "(unreadable: " + file.error + ")";
}

// The temporary stream closes at the end of the statement, so the file is complete before the next
// line runs. Binary mode keeps the bytes as given.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A config folder of the test's own while it runs.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep tests that run at the same time out of each other's
        // folders.
        config = fs::temp_directory_path() / ("synthdesk-settings-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(config);
        fs::create_directories(config / "Synthdesk");
        // Must come before default_path(), which would otherwise not point into the test's folder.
        config_home.emplace(util::path_utf8(config));
        file = *app::FileStorage::default_path();
        broken = file.string() + ".broken";
    }
    void TearDown() override {
        // The redirection ends before the folder it points to is removed.
        config_home.reset();
        fs::remove_all(config);
    }
    std::optional<test_support::ScopedConfigHome> config_home;
    fs::path config;
    fs::path file;
    fs::path broken;
};

}  // namespace

TEST_F(SettingsFile, WhatCannotBeTakenInIsKeptAsideAndSaidOnce) {
    // Stops the test before it writes or removes anything if the path lies outside its own folder.
    ASSERT_EQ(file, config / "Synthdesk" / "settings.json");
    const std::string in_file = " (" + file.string() + ").";
    // The first two texts give no values at all. The third keeps its one text value, "Drums", and
    // names both others in a single warning.
    const struct {
        const char* what;
        std::string text;
        std::map<std::string, std::string> values;
        std::string warning;
    } cases[] = {
        {"not JSON", R"({"tab": "Drums", "gain": "1.2")", {},
         "Broken settings kept as settings.json.broken; not a settings file, the defaults are used" + in_file},
        {"not an object", "[1, 2]", {},
         "Broken settings kept as settings.json.broken; not a settings file, the defaults are used" + in_file},
        {"values that are not text", R"({"tab": "Drums", "gain": 1.2, "keys": [1]})", {{"tab", "Drums"}},
         "Broken settings kept as settings.json.broken; not text, so left out: gain, keys" + in_file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the copy from the round before, so the one read below was made in this round.
        fs::remove(broken);
        write_text(file, c.text);
        app::FileStorage store(file);
        EXPECT_EQ(store.load(), c.warning);
        EXPECT_EQ(store.values, c.values);
        // The warning load() returned also waits here, and taking it clears it: the second call
        // gets nothing.
        EXPECT_EQ(store.take_warning(), c.warning);
        EXPECT_EQ(store.take_warning(), std::nullopt);

        store.set("tab", "Effects");
        EXPECT_EQ(store.flush(), std::nullopt);
        // The save has replaced the settings file by now; the copy still holds the old text byte
        // for byte.
        EXPECT_EQ(read_text(broken), c.text);
        app::FileStorage again(file);
        // A second store reads from disk, which shows that the save is complete and loads without
        // a warning.
        EXPECT_EQ(again.load(), "");
        EXPECT_EQ(again.get("tab"), std::optional<std::string>("Effects"));
        EXPECT_EQ(store.take_warning(), std::nullopt);
    }
}

// A file that could be neither read nor kept aside is left exactly as it was.
TEST_F(SettingsFile, NothingIsWrittenOverAFileThatWasNotKept) {
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::string warning_start;
    } cases[] = {
        {"the copy cannot be made",  // a folder that is not empty stands in its place
         [&] {
             write_text(file, "{broken");
             fs::create_directories(broken / "inside");
         },
         "Settings not saved: " + file.string() + " could not be kept as settings.json.broken ("},
        {"the file cannot be read",  // a folder in the file's place
         [&] { fs::create_directories(file / "inside"); },
         "Settings not saved: could not read " + file.string() + " ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before leaves a file or folders under these names, so each one starts from an
        // empty folder.
        fs::remove_all(config / "Synthdesk");
        fs::create_directories(config / "Synthdesk");
        c.arrange();
        // Noted before the store touches anything; it picks which of the two checks at the end
        // applies.
        const bool was_folder = fs::is_directory(file);
        app::FileStorage store(file);
        store.load();
        auto warning = store.take_warning();
        ASSERT_TRUE(warning);
        // rfind from position 0 tests only the start, since the reason in the brackets is the
        // system's own text.
        EXPECT_EQ(warning->rfind(c.warning_start, 0), 0u) << *warning;
        store.set("tab", "Effects");
        // Each flush() still returns its error; only the warning is held back, as load() has
        // already given it.
        EXPECT_TRUE(store.flush().has_value());
        EXPECT_TRUE(store.flush().has_value());
        EXPECT_EQ(store.take_warning(), std::nullopt);  // said when it was read
        if (was_folder) EXPECT_TRUE(fs::is_directory(file / "inside"));
        else EXPECT_EQ(read_text(file), "{broken");
    }
}

TEST_F(SettingsFile, AFailedSaveIsSaidOnceUntilASaveWorks) {
    app::FileStorage store(file);
    EXPECT_EQ(store.load(), "");
    store.set("tab", "Drums");
    // A file where the settings folder should be: no folder can be made there.
    fs::remove_all(config / "Synthdesk");
    // A plain file in the way makes the save fail even for root, whom permission bits would not
    // stop.
    write_text(config / "Synthdesk", "in the way");
    // Three failed saves leave one warning to take.
    for (int save = 0; save < 3; ++save) EXPECT_TRUE(store.flush().has_value());
    auto warning = store.take_warning();
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->rfind("Settings not saved: ", 0), 0u) << *warning;
    EXPECT_TRUE(warning->ends_with(" (" + file.string() + ").")) << *warning;
    EXPECT_EQ(store.take_warning(), std::nullopt);

    fs::remove(config / "Synthdesk");
    // The folder is gone as well, so flush() has to make it again before it writes.
    EXPECT_EQ(store.flush(), std::nullopt);
    EXPECT_EQ(store.take_warning(), std::nullopt);
    fs::remove_all(config / "Synthdesk");
    write_text(config / "Synthdesk", "in the way");
    // No value has changed since the save that worked, yet flush() tries to write and fails. That
    // success in between is what lets the warning be given a second time.
    EXPECT_TRUE(store.flush().has_value());
    EXPECT_TRUE(store.take_warning().has_value());
}
