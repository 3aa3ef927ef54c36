// Where AppWindow::createWindow places its window on the display.
#pragma once

#include <cstdint>

struct WindowPosition {
  int32_t x;
  int32_t y;
};

// Centred on a display of displayWidth x displayHeight pixels; a window larger
// than the display in one direction sits at 0 in that direction, and a
// fullscreen window at (0, 0).
WindowPosition placeWindow(int32_t displayWidth, int32_t displayHeight, int32_t width, int32_t height,
                           bool fullscreen);
