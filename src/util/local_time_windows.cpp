#include <ctime>

#include "util/local_time.hpp"

namespace util {

std::string local_time_text(std::time_t when, const char* format) {
    std::tm local{};
    if (::localtime_s(&local, &when) != 0) return {};
    char text[64];
    const size_t n = std::strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

}  // namespace util
