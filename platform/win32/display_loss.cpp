#include "win32/display_loss.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "win32/sdl_video.h"

namespace win32 {
namespace {

// Xlib's handler types, named here: SDL loads Xlib itself, and the layer
// reaches it through the loaded library instead of linking it.
struct XDisplay;
using IOErrorHandler = int (*)(XDisplay*);
using IOErrorExitHandler = void (*)(XDisplay*, void*);
using SetIOErrorHandler = IOErrorHandler (*)(IOErrorHandler);
using SetIOErrorExitHandler = void (*)(XDisplay*, IOErrorExitHandler, void*);

std::atomic<bool> lost{false};
SetIOErrorExitHandler setExitHandler = nullptr;
pid_t programPid = 0;
std::atomic<XDisplay*> watchedDisplay{nullptr};  // the one whose loss the program survives

// After the handler, Xlib marks the connection dead and every later call on it
// returns at once; returning here (instead of Xlib's exit) lets the program's
// own shutdown run.
void keepRunning(XDisplay*, void*) {}

int onDisplayLost(XDisplay* display) {
  // A forked child (a message box's process) just ends.
  if (getpid() != programPid) _exit(1);
  if (display != watchedDisplay.load()) {
    // Another of SDL's connections: Xlib ends the process after this handler,
    // so it ends here with the close's exit code (quietly once the loss has
    // been said and the shutdown runs).
    if (!lost.exchange(true)) std::fprintf(stderr, "win32: the X display went away; ending the program\n");
    std::fflush(nullptr);
    _exit(0);
  }
  if (!lost.exchange(true)) {
    std::fprintf(stderr, "win32: the X display went away; closing the program\n");
    requestClose();
  }
  return 0;
}

}  // namespace

void installDisplayLossHandler() {
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (xlib == nullptr) return;  // SDL does not drive an X11 display
  auto setHandler = reinterpret_cast<SetIOErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"));
  setExitHandler = reinterpret_cast<SetIOErrorExitHandler>(dlsym(xlib, "XSetIOErrorExitHandler"));
  if (setHandler == nullptr) return;
  programPid = getpid();
  setHandler(onDisplayLost);
}

void watchDisplayOf(SDL_Window* window) {
  if (setExitHandler == nullptr || watchedDisplay.load() != nullptr) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  // Xlib reads the exit handler before it calls the error handler, so it is
  // set now, for the connection SDL made.
  auto* display = reinterpret_cast<XDisplay*>(info.info.x11.display);
  setExitHandler(display, keepRunning, nullptr);
  watchedDisplay = display;
}

bool displayLost() { return lost; }

}  // namespace win32
