// Display settings of the first SDL display.
#include <SDL.h>

#include "win32/last_error.h"
#include "win32/sdl_video.h"

// Settings of SDL display 0, whatever mode is asked for. devMode is written only after the mode
// query has succeeded, so a failed call leaves the caller's structure as it was.
extern "C" BOOL WINAPI EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeNumber, DEVMODEW* devMode) {
  if (!devMode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (deviceName) {
    win32::reportUnsupported("EnumDisplaySettingsW", "argument", "named display device");
    return FALSE;
  }
  if (!win32::ensureVideo()) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return FALSE;
  }
  SDL_DisplayMode mode;
  int result;
  // The two named requests are the DWORD values -1 and -2, so they are tested before the number is
  // taken as an index. Any other value above 0x7FFFFFFF would turn negative as an int and is
  // refused.
  if (modeNumber == ENUM_CURRENT_SETTINGS)
    result = SDL_GetCurrentDisplayMode(0, &mode);
  else if (modeNumber == ENUM_REGISTRY_SETTINGS)
    result = SDL_GetDesktopDisplayMode(0, &mode);
  else
    result = modeNumber <= 0x7FFFFFFF ? SDL_GetDisplayMode(0, static_cast<int>(modeNumber), &mode) : -1;
  if (result != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);  // no such mode
    return FALSE;
  }
  SDL_Rect bounds = {0, 0, mode.w, mode.h};
  SDL_GetDisplayBounds(0, &bounds);

  static const char16_t deviceNameText[] = u"\\\\.\\DISPLAY1";
  for (size_t i = 0; i < sizeof deviceNameText / sizeof deviceNameText[0]; ++i)
    devMode->dmDeviceName[i] = static_cast<WCHAR>(deviceNameText[i]);
  devMode->dmFields = DM_POSITION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  devMode->dmPosition = {bounds.x, bounds.y};
  // SDL counts 24 bits for formats such as RGB888 that occupy four bytes a pixel; these are given
  // as 32, while a 16-bit mode stays 16.
  devMode->dmBitsPerPel = SDL_BITSPERPIXEL(mode.format) == 24 ? 32 : SDL_BITSPERPIXEL(mode.format);
  devMode->dmPelsWidth = static_cast<DWORD>(mode.w);
  devMode->dmPelsHeight = static_cast<DWORD>(mode.h);
  devMode->dmDisplayFrequency = static_cast<DWORD>(mode.refresh_rate);
  return TRUE;
}
