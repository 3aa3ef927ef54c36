// MouseDevice: the mouse as a buffered device, drained once per main-loop
// pass.  Nothing reads its input; its visible effects are its log lines.
#pragma once

#include "input_device.h"

class MouseDevice : public InputDevice {
 public:
  // Records one poll reads at most; also the device's buffer size.
  static constexpr DWORD bufferedEvents = 16;

  // Auto-reset event the device signals when input arrives; nothing waits on it.
  HANDLE notifyEvent = nullptr;

  // Creates the mouse with a 16-record buffer and acquires it; false (logged)
  // when a step failed.
  bool init();
  // Reads and discards up to 16 buffered records; false (logged) when the read failed.
  bool poll();
  // The shared release, then the notification event.
  void release();

 private:
  void closeNotifyEvent();
};

extern MouseDevice mouseDevice;
