/*
 * Turns SDL events into time-stamped, numbered records and offers them to the attached devices.
 * The two listeners at the end forward pump events to the single hub, which updates its key or
 * button table where one applies and then delivers to devices of the matching kind that accept
 * input. The tables therefore follow the pump even while no device takes the records. Listeners
 * are installed through the host table in use at the first attach, so a replacement table has to
 * be in place before that.
 */
#include "dinput/input_hub.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include <SDL.h>

#include "dinput/device.h"
#include "dinput/host.h"
#include "dinput/listeners.h"
#include "dinput/scancode_table.h"

namespace dinput {
namespace {

constexpr DWORD wheelDelta = 120;  // one wheel notch, in the platform's units
constexpr uint8_t down = 0x80;

// The DIMOFS_BUTTON offset of an SDL button, or -1 for a button c_dfDIMouse lacks.
int buttonOffset(uint8_t sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT: return DIMOFS_BUTTON0;
    case SDL_BUTTON_RIGHT: return DIMOFS_BUTTON1;
    case SDL_BUTTON_MIDDLE: return DIMOFS_BUTTON2;
    case SDL_BUTTON_X1: return DIMOFS_BUTTON3;
    default: return -1;
  }
}

}  // namespace

InputHub& InputHub::instance() {
  // Never destroyed: devices released by static destructors still detach.
  static InputHub* hub = new InputHub;
  return *hub;
}

void InputHub::attach(DirectInputDevice* device) {
  devices_.push_back(device);
  if (devices_.size() == 1 && host().setEventListener) {
    host().setEventListener(win32::EventListenerSlot::Keyboard, keyboardListener, nullptr);
    host().setEventListener(win32::EventListenerSlot::Mouse, mouseListener, nullptr);
  }
}

void InputHub::detach(DirectInputDevice* device) {
  // The device must have been attached: erasing the end iterator would be undefined.
  auto found = std::find(devices_.begin(), devices_.end(), device);
  assert(found != devices_.end());
  devices_.erase(found);
  if (!devices_.empty()) return;
  if (host().setEventListener) {
    host().setEventListener(win32::EventListenerSlot::Keyboard, nullptr, nullptr);
    host().setEventListener(win32::EventListenerSlot::Mouse, nullptr, nullptr);
  }
  std::memset(keys_, 0, sizeof(keys_));
  std::memset(buttons_, 0, sizeof(buttons_));
}

// Without a tick function in the host table, time stamps fall back to SDL's own millisecond clock.
DWORD InputHub::now() const { return host().tickCount ? host().tickCount() : SDL_GetTicks(); }

void InputHub::deliver(DeviceKind kind, const Record* records, int count) {
  // receive() must not attach or detach a device, because changing devices_ would invalidate this
  // loop.
  for (DirectInputDevice* device : devices_)
    if (device->kind() == kind && device->acceptsInput()) device->receive(records, count);
}

void InputHub::focusLost(uint32_t sdlWindowId) {
  // The keyboard's and the mouse's state belong to the window that had focus;
  // releases that happen elsewhere never reach this process.
  std::memset(keys_, 0, sizeof(keys_));
  std::memset(buttons_, 0, sizeof(buttons_));
  // Without a lookup function the devices are still told, with a null window.
  HWND window = host().windowFromSdlId ? host().windowFromSdlId(sdlWindowId) : nullptr;
  for (DirectInputDevice* device : devices_) device->loseFocus(window);
}

void InputHub::handleKeyboardEvent(const SDL_Event& event) {
  if (event.type == SDL_WINDOWEVENT) {
    if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) focusLost(event.window.windowID);
    return;
  }
  if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return;
  uint8_t key = dikFromScancode(event.key.keysym.scancode);
  if (key == 0) return;
  uint8_t state = event.type == SDL_KEYDOWN ? down : 0;
  // Auto-repeat is not a change of state.
  if (keys_[key] == state) return;
  keys_[key] = state;
  Record record = {key, state, now(), ++sequence_};
  deliver(DeviceKind::Keyboard, &record, 1);
}

void InputHub::handleMouseEvent(const SDL_Event& event) {
  Record records[2];
  int count = 0;
  switch (event.type) {
    case SDL_MOUSEMOTION: {
      DWORD time = now(), sequence = ++sequence_;  // both axes of one motion share a sequence number
      // A negative movement keeps its bits in the unsigned field: xrel -3 is stored as 0xFFFFFFFD,
      // which reads back as -3 when cast to a signed type.
      if (event.motion.xrel != 0)
        records[count++] = {DIMOFS_X, static_cast<DWORD>(event.motion.xrel), time, sequence};
      if (event.motion.yrel != 0)
        records[count++] = {DIMOFS_Y, static_cast<DWORD>(event.motion.yrel), time, sequence};
      break;
    }
    case SDL_MOUSEWHEEL: {
      // SDL reports a flipped wheel with the sign reversed, so it is negated back. One notch of -1
      // then becomes -120.
      int32_t notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      if (notches != 0)
        records[count++] = {DIMOFS_Z, static_cast<DWORD>(notches * static_cast<int32_t>(wheelDelta)), now(),
                            ++sequence_};
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int offset = buttonOffset(event.button.button);
      if (offset < 0) break;
      uint8_t state = event.type == SDL_MOUSEBUTTONDOWN ? down : 0;
      // buttonOffset yields only the four consecutive button offsets, so the index stays within 0
      // to 3; SDL_BUTTON_X1 gives 3.
      buttons_[offset - DIMOFS_BUTTON0] = state;
      records[count++] = {static_cast<DWORD>(offset), state, now(), ++sequence_};
      break;
    }
    default:
      break;
  }
  if (count > 0) deliver(DeviceKind::Mouse, records, count);
}

void keyboardListener(const SDL_Event& event, void*) { InputHub::instance().handleKeyboardEvent(event); }
void mouseListener(const SDL_Event& event, void*) { InputHub::instance().handleMouseEvent(event); }

}  // namespace dinput
