#include "util/local_time.hpp"

#include <ctime>
#include <mutex>

namespace util {

namespace {
// std::localtime hands out one buffer; the program's own callers take turns.
std::mutex local_time_lock;
}  // namespace

std::string local_time_text(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    char text[32];
    size_t n = 0;
    {
        std::lock_guard lock(local_time_lock);
        if (const std::tm* local = std::localtime(&seconds)) n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", local);
    }
    return std::string(text, n);
}

}  // namespace util
