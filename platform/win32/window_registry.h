// The live windows: each window handle with its SDL window and class data.
// Windows are used from the thread that created them, as on the platform; the
// table itself may be read from any thread.  Internal to platform/win32.
#pragma once

#include <memory>
#include <thread>
#include <vector>

#include <windows.h>

#include "win32/window_class.h"

struct SDL_Window;

namespace win32 {

struct Window {
  HWND handle = nullptr;
  SDL_Window* sdlWindow = nullptr;
  uint32_t sdlWindowId = 0;
  WindowClass windowClass;
  std::thread::id thread;
  bool presented = false;   // a frame has been shown: the background no longer paints
  bool destroying = false;  // DestroyWindow is under way
};

// Takes ownership and assigns the window its handle.
HWND addWindow(std::unique_ptr<Window> window);
// The window behind a handle, or null.  The pointer stays valid until the
// window is removed, which only its own thread does.
Window* findWindow(HWND handle);
std::unique_ptr<Window> removeWindow(HWND handle);
// The handles of the windows owned by the calling thread.
std::vector<HWND> windowsOfThisThread();
bool classHasWindows(const std::u16string& className);

}  // namespace win32
