// Painting a window's client area through its SDL window surface.  Internal to
// platform/win32.
#pragma once

#include "win32/window_registry.h"

namespace win32 {

// Fills the client area with the class background until the first frame has
// been presented; nothing for the null brush.
void paintBackground(Window& window);

}  // namespace win32
