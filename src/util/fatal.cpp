#include "util/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace util {

void fatal(std::string_view report) {
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::fflush(stdout);
    // Other threads may still run; skip static destructors.
    std::_Exit(fatal_exit_status);
}

}  // namespace util
