// The window-system table over platform/win32.
#include "dinput/host.h"

namespace dinput {
namespace {

// A null handle is answered false here, before either lookup is tried.
bool windowExists(HWND window) { return window && win32::sdlWindowFromHwnd(window) != nullptr; }
bool windowHasFocus(HWND window) { return window && win32::windowHasFocus(window); }
void signalEvent(HANDLE event) { SetEvent(event); }
DWORD tickCount() { return GetTickCount(); }

}  // namespace

// The initialisers are positional, so their order must follow the member order of Host.
Host win32Host() {
  return Host{windowExists, windowHasFocus, win32::hwndFromSdlWindowId, win32::setEventListener,
              signalEvent, tickCount};
}

}  // namespace dinput
