// The process's keyboard and mouse as the DirectInput stand-in sees them: the
// key and button state as of the latest message pump, and the live devices that
// receive each input event.  One instance; main thread only.  Internal to the
// DirectInput stand-in.
//
// Input comes from SDL events that the Win32 message pump hands to the two
// listeners (listeners.h) while at least one device exists.  Events rather than
// SDL_GetKeyboardState are the source so that the state is exactly what the
// pump has read, and so that tests can inject input.
#pragma once

#include <cstdint>
#include <vector>

#include <windows.h>

#include "dinput/event_buffer.h"

union SDL_Event;

namespace dinput {

class DirectInputDevice;
enum class DeviceKind;

class InputHub {
 public:
  static InputHub& instance();

  // Devices register while they exist; the first installs the pump listeners,
  // the last removes them and forgets the key and button state.
  void attach(DirectInputDevice* device);
  void detach(DirectInputDevice* device);
  int deviceCount() const { return static_cast<int>(devices_.size()); }

  // 256 bytes indexed by DIK_ code, 0x80 while the key is down.
  const uint8_t* keyState() const { return keys_; }
  // DIMOFS_BUTTON0..3 state, 0x80 while the button is down.
  const uint8_t* mouseButtons() const { return buttons_; }

  // Key presses and releases, and window focus changes.
  void handleKeyboardEvent(const SDL_Event& event);
  // Motion, buttons and the wheel.
  void handleMouseEvent(const SDL_Event& event);

 private:
  void deliver(DeviceKind kind, const Record* records, int count);
  void focusLost(uint32_t sdlWindowId);
  DWORD now() const;

  std::vector<DirectInputDevice*> devices_;
  uint8_t keys_[256] = {};
  uint8_t buttons_[4] = {};
  DWORD sequence_ = 0;
};

}  // namespace dinput
