#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/platform.hpp"
#include "util/windows_text.hpp"

namespace test_support {

std::string user_tag() { return {}; }
ScopedConfigHome::ScopedConfigHome(const std::string& base) {
    if (const char* old = std::getenv("APPDATA")) had_ = true, saved_ = old;
    ::_putenv_s("APPDATA", base.c_str());
}

// An empty value removes the variable.
ScopedConfigHome::~ScopedConfigHome() { ::_putenv_s("APPDATA", had_ ? saved_.c_str() : ""); }

bool folder_permissions_hold() { return false; }

// Reads go through the C runtime (its errno texts); writes through the system
// (its messages). A folder opened for reading is refused as access denied.
const FailureTexts& failure_texts() {
    static const FailureTexts texts{std::strerror(ENOENT), std::strerror(EACCES),
                                    util::windows_error_text(ERROR_PATH_NOT_FOUND),
                                    util::windows_error_text(ERROR_DIRECTORY),
                                    util::windows_error_text(ERROR_PATH_NOT_FOUND)};
    return texts;
}

}  // namespace test_support
