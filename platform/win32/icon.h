// Icons: RGBA images behind HICON handles.  Internal to platform/win32.
#pragma once

#include <cstdint>
#include <vector>

#include <windows.h>

namespace win32 {

struct Icon {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

HICON addIcon(Icon icon);
// A copy of the icon behind a handle; false when the handle is no icon.
bool findIcon(HICON handle, Icon* icon);

}  // namespace win32
