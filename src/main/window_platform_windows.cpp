/*
 * Gives a fixed scale of 1, with no GLFW call.
 */
#include "main/window_platform.hpp"

namespace entry {

float expected_framebuffer_scale() { return 1.0f; }

}  // namespace entry
