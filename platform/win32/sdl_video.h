// SDL's video subsystem, brought up once by the first call that needs a display,
// and the close requests that arrive as signals.  Internal to platform/win32.
#pragma once

namespace win32 {

// Initialises SDL video on first use; false when there is no display.  The
// thread that succeeds becomes the video thread: only it reads SDL events.
bool ensureVideo();
bool isVideoThread();

// SIGINT and SIGTERM become a close request for the program's windows, read by
// the message pump, so that Ctrl+C shuts the program down like closing it.
// Installed with the video subsystem.  A second signal ends the process at once.
void installCloseSignalHandlers();
// True once per signal received since the last call.
bool takeCloseRequest();
// True while a signal waits to be taken.
bool closeRequestPending();
// A close request as a signal makes one (the display going away, say).
void requestClose();

}  // namespace win32
