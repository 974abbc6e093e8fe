#pragma once
// Small text helpers shared by the subsystems.
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace util {

// The text with ASCII letters in lower case (other bytes, UTF-8 ones
// included, stay as they are).
inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The items with `separator` between them ("a, b, c").
inline std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

}  // namespace util
