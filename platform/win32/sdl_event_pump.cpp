// From SDL events to window messages.  Every event goes to the event listeners
// first (the DirectInput stand-in keeps key and mouse state from them); then:
//   - a close request of the window manager, SDL_QUIT, or SIGINT/SIGTERM posts
//     WM_CLOSE to the window (to every window of the thread when no window is named);
//   - Alt+F4 posts WM_SYSKEYDOWN, which DefWindowProcW turns into the system
//     close command, so the platform's close shortcut works without a window manager;
//   - an exposure repaints the class background until the first frame is shown.
// Other keys and mouse events become no messages: the program reads them
// through DirectInput.
#include <SDL.h>

#include "win32/message_queue.h"
#include "win32/sdl_bridge.h"
#include "win32/sdl_video.h"
#include "win32/window_registry.h"
#include "win32/window_surface.h"

namespace win32 {

namespace {

void postClose(HWND window) {
  if (Window* target = findWindow(window)) postMessageToThread(target->thread, window, WM_CLOSE, 0, 0);
}

void postCloseToAll() {
  for (HWND window : windowsOfThisThread()) postClose(window);
}

// lParam of a key message: repeat count 1, the scan code, bit 29 when Alt is held.
LPARAM keyMessageParameter(const SDL_KeyboardEvent& key) {
  LPARAM parameter = 1 | (LPARAM(key.keysym.scancode & 0xFF) << 16);
  if (key.keysym.mod & KMOD_ALT) parameter |= LPARAM(1) << 29;
  return parameter;
}

void translate(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      postCloseToAll();
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        postClose(hwndFromSdlWindowId(event.window.windowID));
      } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        if (Window* window = findWindow(hwndFromSdlWindowId(event.window.windowID))) paintBackground(*window);
      }
      break;
    case SDL_KEYDOWN:
      if (event.key.keysym.sym == SDLK_F4 && (event.key.keysym.mod & KMOD_ALT)) {
        HWND window = hwndFromSdlWindowId(event.key.windowID);
        if (Window* target = findWindow(window))
          postMessageToThread(target->thread, window, WM_SYSKEYDOWN, VK_F4, keyMessageParameter(event.key));
      }
      break;
    default:
      break;
  }
}

}  // namespace

void pumpSdlEvents() {
  // A signal that arrives before any window exists waits for the first one.
  if (!windowsOfThisThread().empty() && takeCloseRequest()) postCloseToAll();
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    notifyEventListeners(event);
    translate(event);
  }
}

}  // namespace win32
