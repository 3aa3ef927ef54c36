/*
 * Runs one keyboard or mouse device through three states: unacquired, acquired and lost. Set-up
 * calls store the format, window, event and buffer size and are refused while the device is
 * acquired; Acquire then requires a format, a cooperative level and window focus. Arriving input
 * goes through receive, which queues records and sums mouse motion. GetDeviceState and
 * GetDeviceData first pass readableStatus, which checks focus again. Key and button states are
 * read from the shared InputHub, so losing focus clears only the device's own queue and motion.
 */
#include "dinput/device.h"

#include <cstring>

#include "common/reporter.h"
#include "dinput/host.h"
#include "dinput/input_hub.h"
#include "dinput/object_counts.h"

namespace dinput {
namespace {

int liveDeviceCount = 0;

// DIPROP_BUFFERSIZE by name, or as the small integer some callers cast to a GUID
// reference (only the address is looked at).
bool isBufferSizeProperty(const GUID& property) {
  return &property == &DIPROP_BUFFERSIZE_OBJECT || reinterpret_cast<uintptr_t>(&property) == 1;
}

// Must pass before the header is cast to DIPROPDWORD: the size check shows that dwData, which lies
// behind the header, is there. Only the form addressing the whole device, with object 0, is
// accepted.
bool isDevicePropertyDword(const DIPROPHEADER& header) {
  return header.dwSize == sizeof(DIPROPDWORD) && header.dwHeaderSize == sizeof(DIPROPHEADER) &&
         header.dwHow == DIPH_DEVICE && header.dwObj == 0;
}

}  // namespace

int liveDevices() { return liveDeviceCount; }

DirectInputDevice::DirectInputDevice(DeviceKind kind) : kind_(kind) {
  ++liveDeviceCount;
  // Attached for its whole lifetime, acquired or not; acceptsInput tells whether input is for this
  // device.
  InputHub::instance().attach(this);
}

DirectInputDevice::~DirectInputDevice() {
  InputHub::instance().detach(this);
  --liveDeviceCount;
}

const char* DirectInputDevice::name() const { return kind_ == DeviceKind::Keyboard ? "keyboard" : "mouse"; }

// --- IUnknown -------------------------------------------------------------------

HRESULT DirectInputDevice::QueryInterface(REFIID riid, void** object) {
  return platform::answerInterface(static_cast<IDirectInputDevice8W*>(this),
                                   riid == IID_IUnknown || riid == IID_IDirectInputDevice8W, object);
}

// --- Set-up ---------------------------------------------------------------------

HRESULT DirectInputDevice::SetDataFormat(LPCDIDATAFORMAT format) {
  if (!format) return DIERR_INVALIDPARAM;
  if (acquisition_ == Acquisition::Acquired) return DIERR_ACQUIRED;
  const DIDATAFORMAT* own = kind_ == DeviceKind::Keyboard ? &c_dfDIKeyboard : &c_dfDIMouse;
  // Compared by address, so a caller's copy with identical contents is refused too.
  if (format != own) {
    platform::report("DirectInput", "SetDataFormat: the %s accepts only %s, not a data format of %u bytes", name(),
                      kind_ == DeviceKind::Keyboard ? "c_dfDIKeyboard" : "c_dfDIMouse",
                      static_cast<unsigned>(format->dwDataSize));
    return DIERR_INVALIDPARAM;
  }
  format_ = format;
  return DI_OK;
}

HRESULT DirectInputDevice::SetCooperativeLevel(HWND window, DWORD flags) {
  constexpr DWORD known = DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_BACKGROUND | DISCL_NOWINKEY;
  const bool exclusive = flags & DISCL_EXCLUSIVE, nonexclusive = flags & DISCL_NONEXCLUSIVE;
  const bool foreground = flags & DISCL_FOREGROUND, background = flags & DISCL_BACKGROUND;
  // Exactly one flag of each pair must be set. DISCL_FOREGROUND alone is invalid here, while
  // DISCL_EXCLUSIVE | DISCL_FOREGROUND is well formed and gets DIERR_UNSUPPORTED below.
  if ((flags & ~known) || exclusive == nonexclusive || foreground == background) return DIERR_INVALIDPARAM;
  if (acquisition_ == Acquisition::Acquired) return DIERR_ACQUIRED;
  if (flags != (DISCL_NONEXCLUSIVE | DISCL_FOREGROUND)) {
    platform::report("DirectInput", "SetCooperativeLevel: flags 0x%x are not supported; only DISCL_NONEXCLUSIVE | DISCL_FOREGROUND",
                      static_cast<unsigned>(flags));
    return DIERR_UNSUPPORTED;
  }
  if (!host().windowExists || !host().windowExists(window)) {
    platform::report("DirectInput", "SetCooperativeLevel: window %p is not a window of this process", static_cast<void*>(window));
    return DIERR_INVALIDPARAM;
  }
  window_ = window;
  cooperativeFlags_ = flags;
  return DI_OK;
}

HRESULT DirectInputDevice::SetEventNotification(HANDLE event) {
  if (acquisition_ == Acquisition::Acquired) return DIERR_ACQUIRED;
  // A null event switches notification off, since receive tests it before signalling.
  notifyEvent_ = event;
  return DI_OK;
}

HRESULT DirectInputDevice::SetProperty(REFGUID property, LPCDIPROPHEADER header) {
  if (!header) return DIERR_INVALIDPARAM;
  if (!isBufferSizeProperty(property)) {
    platform::report("DirectInput", "SetProperty: only DIPROP_BUFFERSIZE is supported");
    return DIERR_UNSUPPORTED;
  }
  if (!isDevicePropertyDword(*header)) return DIERR_INVALIDPARAM;
  if (acquisition_ == Acquisition::Acquired) return DIERR_ACQUIRED;
  DWORD size = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
  if (size > EventBuffer::maxCapacity) {
    platform::report("DirectInput", "SetProperty: buffer size %u exceeds the supported %u records", static_cast<unsigned>(size),
                      static_cast<unsigned>(EventBuffer::maxCapacity));
    return DIERR_INVALIDPARAM;
  }
  // Discards any queued records. Size 0 turns buffering off, and GetDeviceData then answers
  // DIERR_NOTBUFFERED.
  buffer_.setCapacity(size);
  return DI_OK;
}

HRESULT DirectInputDevice::GetProperty(REFGUID property, LPDIPROPHEADER header) {
  if (!header) return DIERR_INVALIDPARAM;
  if (!isBufferSizeProperty(property)) {
    platform::report("DirectInput", "GetProperty: only DIPROP_BUFFERSIZE is supported");
    return DIERR_UNSUPPORTED;
  }
  if (!isDevicePropertyDword(*header)) return DIERR_INVALIDPARAM;
  reinterpret_cast<DIPROPDWORD*>(header)->dwData = buffer_.capacity();
  return DI_OK;
}

// --- Acquisition ----------------------------------------------------------------

HRESULT DirectInputDevice::Acquire() {
  if (!format_) {
    platform::report("DirectInput", "Acquire: the %s has no data format", name());
    return DIERR_INVALIDPARAM;
  }
  // Zero can only mean "never set", because SetCooperativeLevel stores nothing but the one
  // accepted, nonzero combination.
  if (!cooperativeFlags_) {
    platform::report("DirectInput", "Acquire: the %s has no cooperative level (background access is not supported)", name());
    return DIERR_INVALIDPARAM;
  }
  const bool focused = host().windowHasFocus && host().windowHasFocus(window_);
  if (acquisition_ == Acquisition::Acquired) {
    if (focused) return DI_NOEFFECT;
    // Focus went away without a loss being noted yet. The device is marked lost before the refusal
    // below, so the next read still answers DIERR_INPUTLOST.
    becomeLost();
  }
  if (!focused) return DIERR_OTHERAPPHASPRIO;
  acquisition_ = Acquisition::Acquired;
  // Unacquire leaves queue and motion as they are, so leftovers from an earlier acquisition are
  // dropped here.
  resetInput();
  return DI_OK;
}

HRESULT DirectInputDevice::Unacquire() {
  bool wasAcquired = acquisition_ == Acquisition::Acquired;
  // Also ends the lost state: the pending DIERR_INPUTLOST is dropped, and the next read answers
  // DIERR_NOTACQUIRED.
  acquisition_ = Acquisition::Unacquired;
  return wasAcquired ? DI_OK : DI_NOEFFECT;
}

void DirectInputDevice::becomeLost() {
  acquisition_ = Acquisition::Lost;
  resetInput();
}

void DirectInputDevice::resetInput() {
  buffer_.clear();
  motion_[0] = motion_[1] = motion_[2] = 0;
}

bool DirectInputDevice::acceptsInput() {
  if (acquisition_ != Acquisition::Acquired) return false;
  // Without a windowHasFocus hook the window counts as unfocused.
  if (host().windowHasFocus && host().windowHasFocus(window_)) return true;
  becomeLost();
  return false;
}

void DirectInputDevice::loseFocus(HWND window) {
  if (acquisition_ != Acquisition::Acquired) return;
  // Notice for the device's own window is taken at its word; for another window the host is asked
  // whether this one still has focus.
  if (window == window_ || !host().windowHasFocus || !host().windowHasFocus(window_)) becomeLost();
}

HRESULT DirectInputDevice::readableStatus() {
  switch (acquisition_) {
    case Acquisition::Unacquired:
      return DIERR_NOTACQUIRED;
    case Acquisition::Lost:
      // Moving on to Unacquired is what makes the loss reported only once.
      acquisition_ = Acquisition::Unacquired;
      return DIERR_INPUTLOST;
    case Acquisition::Acquired:
      if (acceptsInput()) return DI_OK;
      // acceptsInput has just set Lost; this read reports it, so that state is passed over at
      // once.
      acquisition_ = Acquisition::Unacquired;
      return DIERR_INPUTLOST;
  }
  return DIERR_GENERIC;
}

HRESULT DirectInputDevice::Poll() {
  HRESULT status = readableStatus();
  return FAILED(status) ? status : DI_NOEFFECT;  // input arrives by itself: not a polled device
}

// --- Input ----------------------------------------------------------------------

void DirectInputDevice::receive(const Record* records, int count) {
  for (int i = 0; i < count; ++i) {
    // With buffering off nothing is queued, but the motion below still adds up for GetDeviceState.
    if (buffer_.capacity() > 0) buffer_.push(records[i]);
    // The axis offsets 0, 4 and 8 divided by the 4-byte LONG give indices 0, 1 and 2; button
    // records lie beyond DIMOFS_Z and are skipped.
    if (kind_ == DeviceKind::Mouse && records[i].offset <= DIMOFS_Z)
      motion_[records[i].offset / sizeof(LONG)] += static_cast<LONG>(records[i].data);
  }
  // Signalled once per call, after queuing, so a woken reader finds the whole event.
  if (count > 0 && notifyEvent_ && host().signalEvent) host().signalEvent(notifyEvent_);
}

void DirectInputDevice::fillMouseState(DIMOUSESTATE& state) {
  state.lX = motion_[0];
  state.lY = motion_[1];
  state.lZ = motion_[2];
  std::memcpy(state.rgbButtons, InputHub::instance().mouseButtons(), sizeof(state.rgbButtons));
  // Motion is relative, so each read starts a new sum; buttons are absolute and are not reset.
  motion_[0] = motion_[1] = motion_[2] = 0;
}

HRESULT DirectInputDevice::GetDeviceState(DWORD size, LPVOID data) {
  if (!data) return DIERR_INVALIDPARAM;
  HRESULT status = readableStatus();
  if (FAILED(status)) return status;
  // format_ cannot be null here, because Acquire refuses a device without one.
  if (size != format_->dwDataSize) return DIERR_INVALIDPARAM;
  if (kind_ == DeviceKind::Keyboard) {
    std::memcpy(data, InputHub::instance().keyState(), 256);
  } else {
    DIMOUSESTATE state;
    fillMouseState(state);
    std::memcpy(data, &state, sizeof(state));
  }
  return DI_OK;
}

HRESULT DirectInputDevice::GetDeviceData(DWORD recordSize, LPDIDEVICEOBJECTDATA records, LPDWORD inOut,
                                         DWORD flags) {
  if (!inOut) return DIERR_INVALIDPARAM;
  // The count is saved and then zeroed, so every error return below reports no records.
  const DWORD wanted = *inOut;
  *inOut = 0;
  if (recordSize != sizeof(DIDEVICEOBJECTDATA) && recordSize != sizeof(DIDEVICEOBJECTDATA_DX3))
    return DIERR_INVALIDPARAM;
  if (flags & ~DWORD{DIGDD_PEEK}) return DIERR_INVALIDPARAM;
  HRESULT status = readableStatus();
  if (FAILED(status)) return status;
  if (buffer_.capacity() == 0) return DIERR_NOTBUFFERED;

  // Asking for 10 with 3 queued delivers 3. A null records pointer copies nothing but still
  // counts, and without DIGDD_PEEK it removes that many.
  const DWORD delivered = wanted < buffer_.size() ? wanted : buffer_.size();
  if (records) {
    auto* out = reinterpret_cast<uint8_t*>(records);
    for (DWORD i = 0; i < delivered; ++i, out += recordSize) {
      const Record& record = buffer_.at(i);
      DIDEVICEOBJECTDATA full = {record.offset, record.data, record.timeStamp, record.sequence, 0};
      // The older, shorter record lacks only the last field, so copying recordSize bytes cuts it
      // off.
      std::memcpy(out, &full, recordSize);
    }
  }
  *inOut = delivered;
  // Read before the flag is cleared. A peek leaves both records and flag for the next call.
  const bool overflowed = buffer_.overflowed();
  if (!(flags & DIGDD_PEEK)) {
    buffer_.dropOldest(delivered);
    buffer_.clearOverflow();
  }
  return overflowed ? DI_BUFFEROVERFLOW : DI_OK;
}

}  // namespace dinput
