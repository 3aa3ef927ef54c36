// InputDevice: what the keyboard and the mouse share — the one DirectInput
// object of the process, device creation, the read that re-acquires a lost
// device, and the release.
#pragma once

#include <windows.h>
#include <dinput.h>

class InputDevice {
 public:
  // Shared by both devices: null until the first device is created and again
  // after the first release.
  static IDirectInput8W* directInput;

  // Owned; null before creation and after release.
  IDirectInputDevice8W* device = nullptr;

  // Creates the device with its data format and the non-exclusive foreground
  // level for the input window; not acquired.  S_OK or E_FAIL (logged).
  HRESULT createDevice(REFGUID deviceId, LPCDIDATAFORMAT format);

  // Without count: the immediate state, size bytes into buffer.  With count:
  // up to *count buffered records into buffer (size bytes), *count set to the
  // number read.  A lost or unacquired device is acquired again; in the
  // background the read succeeds with nothing new.  S_OK or E_FAIL.
  HRESULT read(DWORD size, void* buffer, DWORD* count);

  // Releases the device and the shared DirectInput object (whichever exist).
  void release();

 private:
  static bool createDirectInput();
  HRESULT readOnce(DWORD size, void* buffer, DWORD* count);
};
