/*
 * Polls the keyboard into one state array and keeps the one before it, so a press shows as a
 * difference between the two.
 */
#include "keyboard_device.h"

#include <cstring>

#include "foundation/log_stream.h"

KeyboardDevice keyboardDevice;

namespace {

constexpr uint8_t keyDown = 0x80;

}  // namespace

bool KeyboardDevice::init() {
  if (FAILED(createDevice(GUID_SysKeyboard, &c_dfDIKeyboard))) return false;
  std::memset(keyState, 0, sizeof(keyState));
  std::memset(previousKeyState, 0, sizeof(previousKeyState));
  // Without focus this fails; the first reads acquire the keyboard then.
  device->Acquire();
  logStream << std::endl << "DIKeyboard - keyboard online";
  return true;
}

void KeyboardDevice::poll() {
  // Copied before the read overwrites keyState; in the other order the arrays would match and
  // wasPressed could not report a press.
  std::memcpy(previousKeyState, keyState, sizeof(keyState));
  if (FAILED(read(sizeof(keyState), keyState, nullptr))) logStream << std::endl << "DIKeyboard - GetData failed";
}

bool KeyboardDevice::isDown(unsigned code) const { return code < 256 && (keyState[code] & keyDown); }

// Previous 0x00 and current 0x80 give true; a held key, 0x80 in both, gives false.
bool KeyboardDevice::wasPressed(unsigned code) const {
  return code < 256 && !(previousKeyState[code] & keyDown) && (keyState[code] & keyDown);
}
