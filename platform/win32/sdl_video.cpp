#include "win32/sdl_video.h"

#include <SDL.h>

#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "common/reporter.h"
#include "win32/cursor.h"
#include "win32/display_loss.h"
#include "win32/message_box_process.h"

namespace win32 {

namespace {

enum class VideoState { NotStarted, Ready, Failed };

std::mutex videoMutex;
VideoState videoState = VideoState::NotStarted;
std::thread::id videoThread;

volatile std::sig_atomic_t closeSignalPending = 0;

void onCloseSignal(int) {
  closeSignalPending = 1;
  endMessageBoxOnCloseSignal();
}

// Nothing is left to release on a display that has gone.
void shutDownVideo() {
  if (!displayLost()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// SDL falls back to drivers that show nothing ("offscreen", "dummy") when there
// is no display.  A window nobody can see or close is no window: such a driver
// counts only when SDL_VIDEODRIVER asks for it by name, as the tests do.
bool showsWindows(const char* driver) {
  if (!driver) return false;
  if (SDL_strcasecmp(driver, "offscreen") != 0 && SDL_strcasecmp(driver, "dummy") != 0) return true;
  const char* requested = SDL_getenv("SDL_VIDEODRIVER");
  return requested && SDL_strcasestr(requested, driver) != nullptr;
}

}  // namespace

bool ensureVideo() {
  std::lock_guard lock(videoMutex);
  if (videoState != VideoState::NotStarted) return videoState == VideoState::Ready;

  // The stand-in turns signals and window closes into window messages itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // The program hides the cursor and reads raw input; it never wants the
  // screen saver disabled behind its back or a minimise on focus loss.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // Frames are drawn in memory and shown through a plain window surface.  Left
  // to itself SDL backs that surface with an OpenGL texture, which loads a
  // software OpenGL stack (its own rendering threads beside the worker pool,
  // about 100 MB) and replaces the window once during start-up.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    platform::report("win32", "no display: %s", SDL_GetError());
    videoState = VideoState::Failed;
    return false;
  }
  if (!showsWindows(SDL_GetCurrentVideoDriver())) {
    platform::report("win32", "no display (only SDL's \"%s\" video driver is available)",
                     SDL_GetCurrentVideoDriver());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoState = VideoState::Failed;
    return false;
  }
  videoState = VideoState::Ready;
  videoThread = std::this_thread::get_id();
  installCloseSignalHandlers();
  if (SDL_strcasecmp(SDL_GetCurrentVideoDriver(), "x11") == 0) installDisplayLossHandler();
  applyCursorVisibility();
  std::atexit(shutDownVideo);
  return true;
}

bool isVideoThread() {
  std::lock_guard lock(videoMutex);
  return videoState == VideoState::Ready && videoThread == std::this_thread::get_id();
}

void installCloseSignalHandlers() {
  struct sigaction action = {};
  action.sa_handler = onCloseSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool closeRequestPending() { return closeSignalPending != 0; }

void requestClose() { closeSignalPending = 1; }

bool takeCloseRequest() {
  if (!closeSignalPending) return false;
  closeSignalPending = 0;
  return true;
}

}  // namespace win32
