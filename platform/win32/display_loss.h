// The X display going away while the program runs.  Xlib's default answer is
// to end the process at once with exit code 1; instead the loss is said on
// standard error and becomes a close request, so the program shuts down as
// when closed (its windows and device released) and ends with exit code 0.
// Internal to platform/win32.
#pragma once

struct SDL_Window;

namespace win32 {

// Installed with the video subsystem when SDL drives an X11 display.
void installDisplayLossHandler();
// Called for each new window: the first one's connection is the one watched.
void watchDisplayOf(SDL_Window* window);
// True once the display is gone.
bool displayLost();

}  // namespace win32
