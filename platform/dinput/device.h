// IDirectInputDevice8W: the system keyboard or the system mouse.  Internal to
// the DirectInput stand-in.
//
// A device is created unacquired, without data format or cooperative level.
// It accepts only c_dfDIKeyboard / c_dfDIMouse (matching its kind) and only the
// non-exclusive foreground level: the window system offers no input to a window
// without focus, so background access has nothing to read, and exclusive access
// cannot be enforced.  Deviation: a device without a cooperative level cannot be
// acquired (the default level would be background access).
//
// Acquisition follows focus: Acquire answers DIERR_OTHERAPPHASPRIO while the
// window lacks focus; an acquired device whose window loses focus is lost, its
// buffer is emptied, and its next read answers DIERR_INPUTLOST, the reads after
// that DIERR_NOTACQUIRED until it is acquired again.
#pragma once

#include <dinput.h>

#include "common/ref_counted.h"
#include "dinput/event_buffer.h"

namespace dinput {

enum class DeviceKind { Keyboard, Mouse };

class DirectInputDevice final : public platform::RefCounted<IDirectInputDevice8W> {
 public:
  explicit DirectInputDevice(DeviceKind kind);

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;

  // IDirectInputDevice8W
  HRESULT STDMETHODCALLTYPE GetProperty(REFGUID property, LPDIPROPHEADER header) override;
  HRESULT STDMETHODCALLTYPE SetProperty(REFGUID property, LPCDIPROPHEADER header) override;
  HRESULT STDMETHODCALLTYPE Acquire() override;
  HRESULT STDMETHODCALLTYPE Unacquire() override;
  HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, LPVOID data) override;
  HRESULT STDMETHODCALLTYPE GetDeviceData(DWORD recordSize, LPDIDEVICEOBJECTDATA records, LPDWORD inOut,
                                          DWORD flags) override;
  HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT format) override;
  HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE event) override;
  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Poll() override;

  // Called by the input hub.
  DeviceKind kind() const { return kind_; }
  // Whether input arriving now is this device's: acquired, and its window has
  // focus.  An acquired device whose window has lost focus becomes lost here.
  bool acceptsInput();
  // Queues the records of one input event and signals the notification event.
  void receive(const Record* records, int count);
  // The window lost focus: an acquired device becomes lost.
  void loseFocus(HWND window);

 private:
  enum class Acquisition { Unacquired, Acquired, Lost };

  ~DirectInputDevice() override;
  // DI_OK when acquired and still in focus; otherwise the read error, and a
  // lost device reports DIERR_INPUTLOST once.
  HRESULT readableStatus();
  void becomeLost();
  void resetInput();
  void fillMouseState(DIMOUSESTATE& state);
  const char* name() const;

  const DeviceKind kind_;
  LPCDIDATAFORMAT format_ = nullptr;
  HWND window_ = nullptr;
  DWORD cooperativeFlags_ = 0;
  HANDLE notifyEvent_ = nullptr;
  Acquisition acquisition_ = Acquisition::Unacquired;
  EventBuffer buffer_;
  // Mouse axis motion since the last GetDeviceState.
  LONG motion_[3] = {};
};

}  // namespace dinput
