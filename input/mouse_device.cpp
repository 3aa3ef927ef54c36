/*
 * Opens the mouse with a notification event and a record buffer, then takes records out of that
 * buffer on each poll. init sets up the event and the buffer size before Acquire, because
 * DirectInput refuses both changes on an acquired device.
 */
#include "mouse_device.h"

#include "foundation/log_stream.h"

MouseDevice mouseDevice;

void MouseDevice::closeNotifyEvent() {
  if (notifyEvent) {
    CloseHandle(notifyEvent);
    notifyEvent = nullptr;
  }
}

bool MouseDevice::init() {
  if (FAILED(createDevice(GUID_SysMouse, &c_dfDIMouse))) return false;

  closeNotifyEvent();  // a second init must not leak the first event
  notifyEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!notifyEvent) {
    logStream << std::endl << "DIMouse - CreateEvent failed";
    return false;
  }
  if (FAILED(device->SetEventNotification(notifyEvent))) {
    logStream << std::endl << "DIMouse - SetEventNotification failed";
    return false;
  }

  DIPROPDWORD bufferSize;
  bufferSize.diph.dwSize = sizeof(DIPROPDWORD);
  bufferSize.diph.dwHeaderSize = sizeof(DIPROPHEADER);
  // Object 0 together with DIPH_DEVICE addresses the device as a whole; dwData below counts
  // records, not bytes.
  bufferSize.diph.dwObj = 0;
  bufferSize.diph.dwHow = DIPH_DEVICE;
  bufferSize.dwData = bufferedEvents;
  if (FAILED(device->SetProperty(DIPROP_BUFFERSIZE, &bufferSize.diph))) {
    logStream << std::endl << "DIMouse - error: SetProperty failed";
    return false;
  }

  // Without focus this fails; the first reads acquire the mouse then.
  device->Acquire();
  logStream << std::endl << "DIMouse - mouse online";
  return true;
}

bool MouseDevice::poll() {
  DIDEVICEOBJECTDATA events[bufferedEvents];
  DWORD count = bufferedEvents;
  // The size is in bytes and the count in records: read divides the first by the record size,
  // which gives 16 again, so the count stays unclamped.
  if (FAILED(read(sizeof(events), events, &count))) {
    logStream << std::endl << "DIMouse - GetData failed";
    return false;
  }
  return true;
}

void MouseDevice::release() {
  InputDevice::release();
  // After the device, which signals the event, is gone.
  closeNotifyEvent();
}
