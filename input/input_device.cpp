/*
 * Opens DirectInput devices and reads them, acquiring a lost device again on the way. createDevice
 * makes the process-wide DirectInput object on first use, then the device itself. read makes one
 * attempt through readOnce and, after a successful Acquire, one more. The input host must be set
 * before the first createDevice, which takes the instance and window from it. Creation failures
 * are logged here, while a failed read is only returned for the caller to report.
 */
#include "input_device.h"

#include "foundation/log_stream.h"
#include "input_host.h"

IDirectInput8W* InputDevice::directInput = nullptr;

bool InputDevice::createDirectInput() {
  HRESULT result = DirectInput8Create(inputInstance(), DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                      reinterpret_cast<void**>(&directInput), nullptr);
  if (FAILED(result)) {
    directInput = nullptr;
    logStream << std::endl << "DInput - DirectInput8Create failed";
    return false;
  }
  return true;
}

HRESULT InputDevice::createDevice(REFGUID deviceId, LPCDIDATAFORMAT format) {
  if (!directInput && !createDirectInput()) return E_FAIL;
  // A repeated creation replaces the earlier device; without this release its reference would be
  // lost when CreateDevice overwrites the pointer.
  if (device) {
    device->Unacquire();
    device->Release();
    device = nullptr;
  }
  if (FAILED(directInput->CreateDevice(deviceId, &device, nullptr))) {
    device = nullptr;
    logStream << std::endl << "DI CreateDevice failed";
    return E_FAIL;
  }
  // A device whose format or level is refused stays here, unusable: its reads fail.
  if (FAILED(device->SetDataFormat(format))) {
    logStream << std::endl << "DI SetDataFormat failed";
    return E_FAIL;
  }
  if (FAILED(device->SetCooperativeLevel(inputWindow(), DISCL_NONEXCLUSIVE | DISCL_FOREGROUND))) {
    logStream << std::endl << "DI SetCooperativelevel failed";
    return E_FAIL;
  }
  return S_OK;
}

HRESULT InputDevice::readOnce(DWORD size, void* buffer, DWORD* count) {
  if (!count) return device->GetDeviceState(size, buffer);
  return device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), static_cast<DIDEVICEOBJECTDATA*>(buffer), count, 0);
}

HRESULT InputDevice::read(DWORD size, void* buffer, DWORD* count) {
  DWORD wanted = 0;
  if (count) {
    // Never more records than the buffer holds.
    wanted = *count < size / sizeof(DIDEVICEOBJECTDATA) ? *count : size / sizeof(DIDEVICEOBJECTDATA);
    *count = wanted;
  }
  // Without a device (its creation failed) every read fails.
  if (!device) {
    if (count) *count = 0;
    return E_FAIL;
  }

  HRESULT result = readOnce(size, buffer, count);
  if (SUCCEEDED(result)) return S_OK;  // includes DI_BUFFEROVERFLOW: what fitted was read
  // Zeroed before the early returns below, so a caller sees no records both on E_FAIL and on the
  // background S_OK.
  if (count) *count = 0;
  if (result != DIERR_INPUTLOST && result != DIERR_NOTACQUIRED) return E_FAIL;

  do {
    result = device->Acquire();
  } while (result == DIERR_INPUTLOST);
  // In the background: nothing new to read, and that is not a failure.
  if (result == DIERR_OTHERAPPHASPRIO) return S_OK;
  if (FAILED(result)) return E_FAIL;

  // The count was zeroed after the first attempt; without its clamped capacity the second read
  // would ask for no records.
  if (count) *count = wanted;
  result = readOnce(size, buffer, count);
  if (FAILED(result)) {
    if (count) *count = 0;
    return E_FAIL;
  }
  return S_OK;
}

void InputDevice::release() {
  if (device) {
    device->Release();
    device = nullptr;
  }
  // Nulling the shared pointer lets the other device's release skip it, and a later createDevice
  // make the object anew.
  if (directInput) {
    directInput->Release();
    directInput = nullptr;
  }
}
