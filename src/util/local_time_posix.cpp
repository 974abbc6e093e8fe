/*
 * Converts through localtime_r, which fills the caller's tm, not a shared one.
 */
#include "util/local_time.hpp"

namespace util {

std::tm local_time(std::time_t time) {
    std::tm out{};
    localtime_r(&time, &out);
    return out;
}

}  // namespace util
