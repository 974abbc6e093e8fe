#include "util/local_time.hpp"

namespace util {

std::string local_time_text(std::time_t when, const char* format) {
    const std::tm local = local_time(when);
    char text[64];
    const size_t n = std::strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

std::string local_time_text(std::chrono::system_clock::time_point at) {
    return local_time_text(std::chrono::system_clock::to_time_t(at), "%Y-%m-%d %H:%M");
}

}  // namespace util
