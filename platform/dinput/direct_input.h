// IDirectInput8W: the process's entry to the keyboard and the mouse.  Internal
// to the DirectInput stand-in.
#pragma once

#include <atomic>

#include <dinput.h>

namespace dinput {

class DirectInput final : public IDirectInput8W {
 public:
  DirectInput();
  DirectInput(const DirectInput&) = delete;
  DirectInput& operator=(const DirectInput&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // GUID_SysKeyboard or GUID_SysMouse; any other device is not registered.
  HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID device, LPDIRECTINPUTDEVICE8W* out, IUnknown* outer) override;
  HRESULT STDMETHODCALLTYPE GetDeviceStatus(REFGUID device) override;

 private:
  ~DirectInput();

  std::atomic<ULONG> references_{1};
};

}  // namespace dinput
