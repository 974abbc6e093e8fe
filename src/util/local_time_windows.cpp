/*
 * Converts through localtime_s, which here takes the result first.
 */
#include "util/local_time.hpp"

namespace util {

std::tm local_time(std::time_t time) {
    std::tm out{};
    localtime_s(&out, &time);
    return out;
}

}  // namespace util
