// A window system for DirectInput tests: one window whose focus the test sets,
// recorded event signals and pump listeners, a tick the test controls, and
// helpers that build the SDL events the message pump would hand over.
#pragma once

#include <vector>

#include <SDL.h>
#include <windows.h>

#include "dinput/host.h"
#include "dinput/listeners.h"

namespace fake {

// Replaces the window system under the DirectInput code with one the test can steer. Installed
// puts the function table from host() in place and resets the shared state(), which the table's
// functions read and write on later calls. The input helpers build SDL events for the one window
// and hand them straight to the dinput listeners, with no queue in between, so their effect is
// visible as soon as they return. They do this whether or not a listener is currently recorded in
// state().
inline HWND const window = reinterpret_cast<HWND>(0x5150);
inline constexpr uint32_t sdlWindowId = 7;

struct WindowSystem {
  bool focused = true;
  DWORD tick = 1000;
  // Holds one entry per signalEvent call in call order, so tests can count signals as well as
  // identify them.
  std::vector<HANDLE> signals;
  win32::EventListener keyboardListener = nullptr;
  win32::EventListener mouseListener = nullptr;
};

// Being a static inside an inline function, this is one object for the whole test program.
inline WindowSystem& state() {
  static WindowSystem system;
  return system;
}

// The functions look at state() when called, so a test can change focus or tick after the table is
// installed.
inline dinput::Host host() {
  dinput::Host table{};
  table.windowExists = [](HWND w) { return w == window; };
  table.windowHasFocus = [](HWND w) { return w == window && state().focused; };
  table.windowFromSdlId = [](uint32_t id) { return id == sdlWindowId ? window : HWND{}; };
  // A null listener is stored like any other, which is how a removal becomes visible to the tests.
  table.setEventListener = [](win32::EventListenerSlot slot, win32::EventListener listener, void*) {
    (slot == win32::EventListenerSlot::Keyboard ? state().keyboardListener : state().mouseListener) = listener;
  };
  table.signalEvent = [](HANDLE event) { state().signals.push_back(event); };
  table.tickCount = [] { return state().tick; };
  return table;
}

// Installs the fake for the lifetime of the object, with the window focused.
class Installed {
 public:
  // The old table is saved first and then the state is reset, so a test must make its own changes
  // to state() after this object is built.
  Installed() : previous_(dinput::setHost(host())) { state() = WindowSystem{}; }
  ~Installed() { dinput::setHost(previous_); }

 private:
  dinput::Host previous_;
};

// --- Events, delivered as the message pump delivers them -----------------------

inline void key(SDL_Scancode scancode, bool down, bool repeat = false) {
  // Zeroing the whole union leaves fields that are not set below, such as the timestamp, at 0.
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.windowID = sdlWindowId;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat;
  event.key.keysym.scancode = scancode;
  dinput::keyboardListener(event, nullptr);
}

inline void tap(SDL_Scancode scancode) {
  key(scancode, true);
  key(scancode, false);
}

inline void loseFocus() {
  // The flag changes before the event goes out, so a listener that asks about focus while handling
  // it gets the new answer.
  state().focused = false;
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.windowID = sdlWindowId;
  event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  dinput::keyboardListener(event, nullptr);
}

inline void gainFocus() {
  state().focused = true;
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.windowID = sdlWindowId;
  event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  dinput::keyboardListener(event, nullptr);
}

inline void motion(int32_t dx, int32_t dy) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.windowID = sdlWindowId;
  event.motion.xrel = dx;
  event.motion.yrel = dy;
  dinput::mouseListener(event, nullptr);
}

inline void button(uint8_t sdlButton, bool down) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.windowID = sdlWindowId;
  event.button.button = sdlButton;
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  dinput::mouseListener(event, nullptr);
}

// A positive count with flipped set stands for the opposite direction: the mouse tests expect 120
// for wheel(1) and -240 for wheel(2, true).
inline void wheel(int32_t notches, bool flipped = false) {
  SDL_Event event{};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.windowID = sdlWindowId;
  event.wheel.y = notches;
  event.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  dinput::mouseListener(event, nullptr);
}

}  // namespace fake
