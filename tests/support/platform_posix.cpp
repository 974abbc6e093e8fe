/*
 * Answers the tests' platform questions on Linux and macOS from user ids, the environment and
 * fixed error texts.
 */
#include <unistd.h>

#include <cstdlib>

#include "support/platform.hpp"

namespace test_support {

std::string user_tag() { return std::to_string(::getuid()); }
ScopedConfigHome::ScopedConfigHome(const std::string& base) {
    // The value is copied before setenv() replaces it. had_ tells a variable that was unset from
    // one set to nothing.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) had_ = true, saved_ = old;
    ::setenv("XDG_CONFIG_HOME", base.c_str(), 1);
}

ScopedConfigHome::~ScopedConfigHome() {
    if (had_) ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}

bool folder_permissions_hold() { return ::geteuid() != 0; }

const FailureTexts& failure_texts() {
    static const FailureTexts texts{"No such file or directory", "Is a directory", "No such file or directory",
                                    "Is a directory", "Not a directory"};
    return texts;
}

}  // namespace test_support
