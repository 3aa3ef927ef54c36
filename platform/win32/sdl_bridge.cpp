// The SDL side of windows: handle lookups, presenting, focus, event listeners.
//
// Frames are shown through the window surface (no renderer, no vertical-blank
// wait): one pixel-format conversion into the surface and one update per frame.
// The swap chain writes its frames into the surface itself (beginSurfaceFrame).
#include "win32/sdl_bridge.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "win32/gdi_objects.h"
#include "win32/window_registry.h"
#include "win32/window_surface.h"

namespace win32 {

namespace {

struct ListenerSlot {
  EventListener listener = nullptr;
  void* context = nullptr;
};
std::mutex listenerMutex;
ListenerSlot listeners[static_cast<int>(EventListenerSlot::Count)];

// RGBA bytes (little-endian 0xAABBGGRR) to 0xAARRGGBB words: swap red and blue.
// A plain loop over 32-bit words, which the compiler vectorises.
void swapRedBlue(const uint32_t* source, uint32_t* target, int count) {
  for (int i = 0; i < count; ++i) {
    const uint32_t p = source[i];
    target[i] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
  }
}

bool copyIntoSurface(const SurfaceFrame& frame, const uint8_t* rgba, int width, int height, size_t pitch) {
  // A frame of another size is shown from the top-left corner, clipped; the
  // program's swap chain always matches its window.
  const int w = std::min(width, frame.width);
  const int h = std::min(height, frame.height);
  const bool wordAligned = (pitch % 4 == 0) && (reinterpret_cast<uintptr_t>(rgba) % 4 == 0);
  if (frame.sdlFormat == SDL_PIXELFORMAT_RGBA32) {
    for (int y = 0; y < h; ++y) std::memcpy(frame.pixels + y * frame.pitch, rgba + y * pitch, size_t(w) * 4);
  } else if ((frame.sdlFormat == SDL_PIXELFORMAT_ARGB8888 || frame.sdlFormat == SDL_PIXELFORMAT_RGB888) &&
             wordAligned) {
    for (int y = 0; y < h; ++y)
      swapRedBlue(reinterpret_cast<const uint32_t*>(rgba + y * pitch),
                  reinterpret_cast<uint32_t*>(frame.pixels + y * frame.pitch), w);
  } else {
    return SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGBA32, rgba, static_cast<int>(pitch), frame.sdlFormat,
                             frame.pixels, static_cast<int>(frame.pitch)) == 0;
  }
  return true;
}

}  // namespace

SDL_Window* sdlWindowFromHwnd(HWND handle) {
  Window* window = findWindow(handle);
  return window ? window->sdlWindow : nullptr;
}

HWND hwndFromSdlWindowId(uint32_t windowId) {
  SDL_Window* sdlWindow = windowId ? SDL_GetWindowFromID(windowId) : nullptr;
  if (!sdlWindow) return nullptr;
  return static_cast<HWND>(SDL_GetWindowData(sdlWindow, "win32.hwnd"));
}

bool presentPixels(HWND handle, const uint8_t* rgba, int width, int height, size_t pitch) {
  if (!rgba || width <= 0 || height <= 0 || pitch < size_t(width) * 4) return false;
  SurfaceFrame frame;
  if (!beginSurfaceFrame(handle, &frame)) return false;
  const bool copied = copyIntoSurface(frame, rgba, width, height, pitch);
  return endSurfaceFrame(handle) && copied;
}

bool beginSurfaceFrame(HWND handle, SurfaceFrame* frame) {
  Window* window = findWindow(handle);
  if (!window || !frame) return false;
  SDL_Surface* surface = SDL_GetWindowSurface(window->sdlWindow);
  if (!surface || (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)) return false;
  frame->pixels = static_cast<uint8_t*>(surface->pixels);
  frame->pitch = size_t(surface->pitch);
  frame->width = surface->w;
  frame->height = surface->h;
  frame->sdlFormat = surface->format->format;
  return true;
}

bool endSurfaceFrame(HWND handle) {
  Window* window = findWindow(handle);
  if (!window) return false;
  SDL_Surface* surface = SDL_GetWindowSurface(window->sdlWindow);
  if (!surface) return false;
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  window->presented = true;
  return SDL_UpdateWindowSurface(window->sdlWindow) == 0;
}

bool windowHasFocus(HWND handle) {
  SDL_Window* sdlWindow = sdlWindowFromHwnd(handle);
  return sdlWindow && (SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void setEventListener(EventListenerSlot slot, EventListener listener, void* context) {
  const int i = static_cast<int>(slot);
  if (i < 0 || i >= static_cast<int>(EventListenerSlot::Count)) return;
  std::lock_guard lock(listenerMutex);
  listeners[i] = {listener, context};
}

void notifyEventListeners(const SDL_Event& event) {
  ListenerSlot copy[static_cast<int>(EventListenerSlot::Count)];
  {
    std::lock_guard lock(listenerMutex);
    std::copy(std::begin(listeners), std::end(listeners), copy);
  }
  for (const ListenerSlot& slot : copy)
    if (slot.listener) slot.listener(event, slot.context);
}

void paintBackground(Window& window) {
  BrushColor color;
  if (window.presented || !brushColor(window.windowClass.background, &color)) return;
  SDL_Surface* surface = SDL_GetWindowSurface(window.sdlWindow);
  if (!surface) return;
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, color.red, color.green, color.blue));
  SDL_UpdateWindowSurface(window.sdlWindow);
}

}  // namespace win32
