// Translation of SDL scancodes (USB usage numbering) into DirectInput key codes
// (PC scan-code numbering).  Internal to the DirectInput stand-in.
#pragma once

#include <cstdint>

namespace dinput {

// The DIK_ code of an SDL scancode, or 0 when the key has no DirectInput code.
uint8_t dikFromScancode(int scancode);

}  // namespace dinput
