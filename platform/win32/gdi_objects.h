// Stock brushes and their colours.  Internal to platform/win32.
#pragma once

#include <cstdint>

#include <windows.h>

namespace win32 {

struct BrushColor {
  uint8_t red, green, blue;
};

// The colour a window of this class background paints with; false for the null
// brush, no brush, or a handle that is not a stock brush.
bool brushColor(HBRUSH brush, BrushColor* color);

}  // namespace win32
