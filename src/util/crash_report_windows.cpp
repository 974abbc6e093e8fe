#include "util/crash_report.hpp"

namespace util {

// Windows reports a crash itself (and keeps a dump when asked to).
void report_crashes(const char*) {}

}  // namespace util
