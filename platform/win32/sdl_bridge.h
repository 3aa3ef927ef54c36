// The one place that maps window handles to SDL windows, and the hooks through
// which the other stand-ins reach SDL: presenting (DXGI), input events and focus
// (DirectInput).  Internal to the platform layer: the program never includes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>

struct SDL_Window;
union SDL_Event;

namespace win32 {

// The SDL window behind a window handle, or null.
SDL_Window* sdlWindowFromHwnd(HWND window);
// The window handle of an SDL window id, or null.
HWND hwndFromSdlWindowId(uint32_t windowId);

// Shows width x height RGBA8 pixels (row pitch in bytes) in the window's client
// area.  False when the window has no surface to show them on.
bool presentPixels(HWND window, const uint8_t* rgba, int width, int height, size_t pitch);

// A frame written straight into the window's surface, for a caller that converts
// into it itself: beginSurfaceFrame locks the surface and describes its pixels
// (false when the window has none); endSurfaceFrame, called after every
// successful begin, unlocks the surface and shows it.
struct SurfaceFrame {
  uint8_t* pixels = nullptr;
  size_t pitch = 0;  // bytes from one row to the next
  int width = 0, height = 0;
  uint32_t sdlFormat = 0;  // the surface's SDL pixel format
};
bool beginSurfaceFrame(HWND window, SurfaceFrame* frame);
bool endSurfaceFrame(HWND window);

// Whether the window has keyboard input focus (the foreground window).
bool windowHasFocus(HWND window);

// Called for every SDL event the message pump reads, in order, before it becomes a
// window message.  One listener per slot; a null function removes the listener.
enum class EventListenerSlot { Keyboard = 0, Mouse = 1, Count };
using EventListener = void (*)(const SDL_Event& event, void* context);
void setEventListener(EventListenerSlot slot, EventListener listener, void* context);

}  // namespace win32
