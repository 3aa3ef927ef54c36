// IDirectInput8W: the process's entry to the keyboard and the mouse.  Internal
// to the DirectInput stand-in.
#pragma once

#include <dinput.h>

#include "common/ref_counted.h"

namespace dinput {

class DirectInput final : public platform::RefCounted<IDirectInput8W> {
 public:
  DirectInput();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;

  // GUID_SysKeyboard or GUID_SysMouse; any other device is not registered.
  HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID device, LPDIRECTINPUTDEVICE8W* out, IUnknown* outer) override;
  HRESULT STDMETHODCALLTYPE GetDeviceStatus(REFGUID device) override;

 private:
  ~DirectInput() override;
};

}  // namespace dinput
