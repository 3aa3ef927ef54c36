// What the DirectInput stand-in needs from the window system: window and focus
// queries, the event listener slots of the message pump, event signalling and
// the millisecond tick.  Internal to the platform layer.
//
// The stand-in reaches the Win32 layer only through this table, so tests can
// fake focus and windows and feed SDL events straight into the listeners of
// listeners.h.  The default table calls platform/win32.
#pragma once

#include <cstdint>

#include <windows.h>

#include "win32/sdl_bridge.h"

namespace dinput {

struct Host {
  // Whether the handle names a live window (a cooperative level needs one).
  bool (*windowExists)(HWND window);
  // Whether the window has keyboard input focus.
  bool (*windowHasFocus)(HWND window);
  // The window handle of an SDL window id, or null.
  HWND (*windowFromSdlId)(uint32_t windowId);
  // Installs or (with a null listener) removes a message-pump listener.
  void (*setEventListener)(win32::EventListenerSlot slot, win32::EventListener listener, void* context);
  // Signals an event object given to SetEventNotification.
  void (*signalEvent)(HANDLE event);
  // Milliseconds in the GetTickCount time base, for record time stamps.
  DWORD (*tickCount)();
};

// The table in use.
const Host& host();

// The table that calls platform/win32.  When the layer is built without it,
// every entry is null: no window exists and nothing is signalled.
Host win32Host();

// Replaces the table; returns the previous one.  For tests.
Host setHost(const Host& replacement);

}  // namespace dinput
