// Where the program's folders are on Windows: settings and the library under
// %APPDATA% (they roam with the user), the cache under %LOCALAPPDATA%.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "util/folders.hpp"

namespace {

// Sets a variable while it lives (an empty value removes it).
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        ::_putenv_s(name, value);
    }
    ~ScopedVariable() { ::_putenv_s(name_, saved_ ? saved_->c_str() : ""); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(AppFolderWindows, EachKindFromItsVariable) {
    ScopedVariable roaming("APPDATA", "C:\\Users\\u\\AppData\\Roaming");
    ScopedVariable local("LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local");
    const std::pair<util::Folder, std::string> cases[] = {
        {util::Folder::config, "C:\\Users\\u\\AppData\\Roaming\\Synthdesk"},
        {util::Folder::cache, "C:\\Users\\u\\AppData\\Local\\Synthdesk"},
        {util::Folder::data, "C:\\Users\\u\\AppData\\Roaming\\Synthdesk"},
    };
    for (const auto& [kind, expected] : cases) {
        const auto folder = util::app_folder(kind);
        ASSERT_TRUE(folder.has_value());
        EXPECT_EQ(folder->string(), expected);
    }
}

TEST(AppFolderWindows, NothingWithoutTheVariable) {
    ScopedVariable roaming("APPDATA", "");
    EXPECT_FALSE(util::app_folder(util::Folder::data).has_value());
}

}  // namespace
