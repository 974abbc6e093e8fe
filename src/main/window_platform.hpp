#pragma once
// What the window does differently per platform.

namespace entry {

// The pixels per point the window will have, before it exists (GLFW must be
// started): the fonts are built for it while the window opens. Only macOS
// scales the framebuffer (elsewhere a window's pixels are its points); a wrong
// guess is mended once the window is there.
float expected_framebuffer_scale();

}  // namespace entry
