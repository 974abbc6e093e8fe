#pragma once
// Small text helpers shared by the subsystems.
#include <cctype>
#include <string>
#include <string_view>

namespace util {

// The text with ASCII letters in lower case (other bytes, UTF-8 ones
// included, stay as they are).
inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace util
