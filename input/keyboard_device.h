// KeyboardDevice: the keyboard as a 256-byte key-state array indexed by DIK_
// code (bit 7 set while the key is down), polled once per main-loop pass; the
// previous pass's array shows the moment a key goes down.
#pragma once

#include <cstdint>

#include "input_device.h"

class KeyboardDevice : public InputDevice {
 public:
  uint8_t keyState[256] = {};          // as of the latest poll
  uint8_t previousKeyState[256] = {};  // keyState before the latest poll

  // Creates and acquires the keyboard; false when it could not be created.
  bool init();
  // Once per main-loop pass, before the frame.
  void poll();
  // The key is down as of the latest poll.
  bool isDown(unsigned code) const;
  // The key went down between the previous poll and the latest one.
  bool wasPressed(unsigned code) const;
  void release() { InputDevice::release(); }
};

extern KeyboardDevice keyboardDevice;
