#include <unistd.h>

#include "support/platform.hpp"

namespace test_support {

std::string user_tag() { return std::to_string(::getuid()); }
bool folder_permissions_hold() { return ::geteuid() != 0; }

const FailureTexts& failure_texts() {
    static const FailureTexts texts{"No such file or directory", "Is a directory", "No such file or directory",
                                    "Is a directory", "Not a directory"};
    return texts;
}

}  // namespace test_support
