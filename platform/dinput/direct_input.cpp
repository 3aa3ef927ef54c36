/*
 * Hands out the DirectInput object and, through it, keyboard and mouse devices. DirectInput8Create
 * checks its arguments and creates the object, whose CreateDevice maps a device GUID to a
 * DirectInputDevice. Both clear the output pointer before any other check, so a failed call leaves
 * it null. Constructor and destructor keep the count of live objects.
 */
#include "dinput/direct_input.h"

#include "dinput/device.h"
#include "dinput/object_counts.h"

namespace dinput {
namespace {

int liveObjectCount = 0;

}  // namespace

int liveDirectInputObjects() { return liveObjectCount; }

DirectInput::DirectInput() { ++liveObjectCount; }
DirectInput::~DirectInput() { --liveObjectCount; }

HRESULT DirectInput::QueryInterface(REFIID riid, void** object) {
  return platform::answerInterface(static_cast<IDirectInput8W*>(this),
                                   riid == IID_IUnknown || riid == IID_IDirectInput8W, object);
}

HRESULT DirectInput::CreateDevice(REFGUID device, LPDIRECTINPUTDEVICE8W* out, IUnknown* outer) {
  if (!out) return DIERR_INVALIDPARAM;
  *out = nullptr;
  if (outer) return DIERR_NOAGGREGATION;
  if (device == GUID_SysKeyboard) {
    *out = new DirectInputDevice(DeviceKind::Keyboard);
  } else if (device == GUID_SysMouse) {
    *out = new DirectInputDevice(DeviceKind::Mouse);
  } else {
    return DIERR_DEVICENOTREG;
  }
  return DI_OK;
}

// Answers for the same two GUIDs that CreateDevice accepts; keep both lists in step.
HRESULT DirectInput::GetDeviceStatus(REFGUID device) {
  return device == GUID_SysKeyboard || device == GUID_SysMouse ? DI_OK : DIERR_DEVICENOTREG;
}

}  // namespace dinput

STDAPI DirectInput8Create(HINSTANCE instance, DWORD version, REFIID interfaceId, LPVOID* out, IUnknown* outer) {
  if (!out) return DIERR_INVALIDPARAM;
  *out = nullptr;
  if (outer) return DIERR_NOAGGREGATION;
  if (!instance) return DIERR_INVALIDPARAM;
  // Only version 0x0800 passes: 0x0700 is reported as too old, 0x0900 as too new.
  if (version < 0x0800) return DIERR_OLDDIRECTINPUTVERSION;
  if (version > 0x0800) return DIERR_BETADIRECTINPUTVERSION;
  if (!(interfaceId == IID_IDirectInput8W)) return DIERR_NOINTERFACE;
  *out = static_cast<IDirectInput8W*>(new dinput::DirectInput);
  return DI_OK;
}
