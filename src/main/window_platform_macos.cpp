/*
 * Guesses the scale from the primary monitor; without one, or below 1, it stays 1.
 */
#include <GLFW/glfw3.h>

#include <algorithm>

#include "main/window_platform.hpp"

namespace entry {

float expected_framebuffer_scale() {
    float x = 1.0f, y = 1.0f;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &x, &y);
    return std::max(1.0f, x);
}

}  // namespace entry
