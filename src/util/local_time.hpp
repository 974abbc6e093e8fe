#pragma once
#include <ctime>

namespace util {

// The calendar time of `time` in the user's time zone (thread-safe, unlike std::localtime).
std::tm local_time(std::time_t time);

}  // namespace util
