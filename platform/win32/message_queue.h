// Per-thread message queues.  Internal to platform/win32.
#pragma once

#include <thread>

#include <windows.h>

union SDL_Event;

namespace win32 {

// Appends a message to the queue of a thread (the current one by default).
void postMessageToThread(std::thread::id thread, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Reads every pending SDL event: passes each to the event listeners, then turns
// the ones that are window messages (close requests, Alt+F4, exposure) into
// messages or repaints.  Only the video thread calls it.
void pumpSdlEvents();

// Calls the listeners of sdl_bridge.h with one event, in slot order.
void notifyEventListeners(const SDL_Event& event);

// Sends a message straight to the window procedure of a window of this thread.
LRESULT sendToWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace win32
