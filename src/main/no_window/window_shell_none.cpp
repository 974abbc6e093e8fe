// Builds without the window (sanitizer builds) still dispatch console modes.
#include <cstdio>

#include "main/window_shell.hpp"

namespace entry {

int run_window() {
    std::fprintf(stderr, "Error: this build of Synthdesk has no window\n");
    return 1;
}

}  // namespace entry
