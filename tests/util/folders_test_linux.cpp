// Where the program's folders are on Linux: the XDG variable when it holds an
// absolute path, else the usual place under the home folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "util/folders.hpp"

namespace {

// Sets (or, given nothing, removes) a variable while it lives.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (saved_) ::setenv(name_, saved_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};

struct Case {
    util::Folder kind;
    const char* variable;
    const char* value;    // of the variable; nullptr: unset
    const char* home;     // nullptr: unset
    const char* expected; // nullptr: no folder
};

TEST(AppFolderLinux, EachKindFromItsVariableOrTheHomeFolder) {
    const Case cases[] = {
        {util::Folder::config, "XDG_CONFIG_HOME", "/x/conf", "/home/u", "/x/conf/Synthdesk"},
        {util::Folder::config, "XDG_CONFIG_HOME", nullptr, "/home/u", "/home/u/.config/Synthdesk"},
        {util::Folder::cache, "XDG_CACHE_HOME", "/x/cache", "/home/u", "/x/cache/Synthdesk"},
        {util::Folder::cache, "XDG_CACHE_HOME", "relative/cache", "/home/u", "/home/u/.cache/Synthdesk"},
        {util::Folder::data, "XDG_DATA_HOME", "/x/data", "/home/u", "/x/data/Synthdesk"},
        {util::Folder::data, "XDG_DATA_HOME", nullptr, "/home/u", "/home/u/.local/share/Synthdesk"},
        {util::Folder::data, "XDG_DATA_HOME", "relative/data", "/home/u", "/home/u/.local/share/Synthdesk"},
        {util::Folder::data, "XDG_DATA_HOME", "", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        ScopedVariable variable(c.variable, c.value);
        ScopedVariable home("HOME", c.home);
        const auto folder = util::app_folder(c.kind);
        SCOPED_TRACE(std::string(c.variable) + "=" + (c.value ? c.value : "(unset)") +
                     " HOME=" + (c.home ? c.home : "(unset)"));
        if (c.expected) {
            ASSERT_TRUE(folder.has_value());
            EXPECT_EQ(folder->string(), c.expected);
        } else {
            EXPECT_FALSE(folder.has_value());
        }
    }
}

}  // namespace
