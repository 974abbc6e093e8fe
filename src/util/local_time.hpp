#pragma once
// The wall clock as the user reads it: in the system's time zone.
#include <chrono>
#include <ctime>
#include <string>

namespace util {

// The calendar time of `time` in the user's time zone (thread-safe, unlike
// std::localtime).
std::tm local_time(std::time_t time);

// `when` in the local time zone, formatted as strftime's `format` says
// ("%Y-%m-%d").
std::string local_time_text(std::time_t when, const char* format);
inline std::string local_time_text(const char* format) { return local_time_text(std::time(nullptr), format); }
// "2026-12-17 10:55": the moment in the local time zone, to the minute.
std::string local_time_text(std::chrono::system_clock::time_point at);

}  // namespace util
