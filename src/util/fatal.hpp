#pragma once
// The one path for broken internal expectations: the short report on standard
// error, then exit status 101.
#include <string_view>

namespace util {

inline constexpr int fatal_exit_status = 101;

[[noreturn]] void fatal(std::string_view report);

}  // namespace util
