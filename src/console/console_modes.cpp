/*
 * Answers these console modes with one line on standard output and status 1, leaving any path
 * passed in untouched.
 */
#include "console/console_modes.hpp"

#include <cstdio>

namespace console {

namespace {
// The nonzero result, used as exit status, tells a calling script the mode did no work.
int not_yet(const char* mode) {
    std::printf("%s is not available yet\n", mode);
    return 1;
}
}  // namespace

int run_selftest() { return not_yet("--selftest"); }
int run_dump(const std::filesystem::path&) { return not_yet("--dump"); }
int run_send(const std::filesystem::path&) { return not_yet("--send"); }
int run_listdev() { return not_yet("--listdev"); }
int run_audiotest() { return not_yet("--audiotest"); }

}  // namespace console
