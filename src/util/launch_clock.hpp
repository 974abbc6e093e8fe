#pragma once
// The start-up figure: time from the program's launch to its first frame. A
// launcher that sets SYNTHDESK_LAUNCH_NS (nanoseconds of the system clock,
// as `date +%s%N` prints them, taken just before it starts the program) has
// loading and linking counted too; otherwise the count starts here.
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace util {

using LaunchClock = std::chrono::system_clock;

inline LaunchClock::time_point launch_clock() {
    const char* value = std::getenv("SYNTHDESK_LAUNCH_NS");
    if (value && *value) {
        char* end = nullptr;
        const long long ns = std::strtoll(value, &end, 10);
        if (end && *end == '\0' && ns > 0)
            return LaunchClock::time_point(
                std::chrono::duration_cast<LaunchClock::duration>(std::chrono::nanoseconds(ns)));
    }
    return LaunchClock::now();
}

inline double ms_since(LaunchClock::time_point start) {
    return std::chrono::duration<double, std::milli>(LaunchClock::now() - start).count();
}

}  // namespace util
