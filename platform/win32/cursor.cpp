// The cursor: one display counter for the process (the platform keeps one per
// thread's input state; the program has one thread), and the system arrow.
#include "win32/cursor.h"

#include <SDL.h>

#include <atomic>

#include "win32/last_error.h"
#include "win32/sdl_video.h"

namespace {

std::atomic<int> displayCounter{0};

struct SystemCursor {
  const char* name;
};
const SystemCursor arrowCursor{"arrow"};

}  // namespace

namespace win32 {

void applyCursorVisibility() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(displayCounter.load() >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace win32

extern "C" int WINAPI ShowCursor(BOOL show) {
  const int counter = show ? ++displayCounter : --displayCounter;
  win32::applyCursorVisibility();
  return counter;
}

extern "C" HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR cursorName) {
  if (instance) {
    win32::reportUnsupported("LoadCursorW", "argument", "cursor resource of a module");
    return nullptr;
  }
  // SDL's default cursor is the arrow, so the class cursor needs no further work.
  if (cursorName == IDC_ARROW) return reinterpret_cast<HCURSOR>(const_cast<SystemCursor*>(&arrowCursor));
  win32::reportUnsupported("LoadCursorW", "cursor", static_cast<unsigned long long>(
                                                        reinterpret_cast<uintptr_t>(cursorName)));
  return nullptr;
}
