#pragma once
// The wall clock in the local time zone, as text.
#include <ctime>
#include <string>

namespace util {

// `when` in the local time zone, formatted as strftime's `format` says
// ("%Y-%m-%d"); empty when the time cannot be converted.
std::string local_time_text(std::time_t when, const char* format);
inline std::string local_time_text(const char* format) { return local_time_text(std::time(nullptr), format); }

}  // namespace util
