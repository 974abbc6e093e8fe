#pragma once
// Moments as the user reads them: in the system's time zone.
#include <chrono>
#include <string>

namespace util {

// "2026-12-17 10:55": the moment in the local time zone, to the minute.
std::string local_time_text(std::chrono::system_clock::time_point at);

}  // namespace util
