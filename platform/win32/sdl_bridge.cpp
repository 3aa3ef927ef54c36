// The SDL side of windows: handle lookups, presenting, focus, event listeners.
//
// Frames are shown through the window surface (no renderer, no vertical-blank
// wait): one pixel-format conversion into the surface and one update per frame.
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

bool copyIntoSurface(SDL_Surface* surface, const uint8_t* rgba, int width, int height, size_t pitch) {
  // A frame of another size is shown from the top-left corner, clipped; the
  // program's swap chain always matches its window.
  const int w = std::min(width, surface->w);
  const int h = std::min(height, surface->h);
  const Uint32 format = surface->format->format;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  bool copied = true;
  auto* pixels = static_cast<uint8_t*>(surface->pixels);
  const bool wordAligned = (pitch % 4 == 0) && (reinterpret_cast<uintptr_t>(rgba) % 4 == 0);
  if (format == SDL_PIXELFORMAT_RGBA32) {
    for (int y = 0; y < h; ++y) std::memcpy(pixels + y * surface->pitch, rgba + y * pitch, size_t(w) * 4);
  } else if ((format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) && wordAligned) {
    for (int y = 0; y < h; ++y)
      swapRedBlue(reinterpret_cast<const uint32_t*>(rgba + y * pitch),
                  reinterpret_cast<uint32_t*>(pixels + y * surface->pitch), w);
  } else {
    copied = SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGBA32, rgba, static_cast<int>(pitch), format, pixels,
                               surface->pitch) == 0;
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  return copied;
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
  Window* window = findWindow(handle);
  if (!window || !rgba || width <= 0 || height <= 0 || pitch < size_t(width) * 4) return false;
  SDL_Surface* surface = SDL_GetWindowSurface(window->sdlWindow);
  if (!surface || !copyIntoSurface(surface, rgba, width, height, pitch)) return false;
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
