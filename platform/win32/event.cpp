// Events and waiting on them.  An auto-reset event releases one waiter per
// SetEvent and resets as that wait succeeds; a manual-reset event stays
// signalled, releasing every waiter, until ResetEvent.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "win32/kernel_object.h"
#include "win32/last_error.h"

namespace {

// The mutex guards signalled; manualReset is const and is read without it. The flag holds no
// count, so two set() calls before a wait release a single auto-reset waiter.
class EventObject final : public win32::KernelObject {
 public:
  EventObject(bool manualReset, bool signalled) : manualReset(manualReset), signalled(signalled) {}

  void set() {
    {
      std::lock_guard lock(mutex);
      signalled = true;
    }
    // Waiters of a manual-reset event can all pass, so all are woken; an auto-reset signal is used
    // up by one of them, so waking one is enough.
    if (manualReset)
      changed.notify_all();
    else
      changed.notify_one();
  }

  void reset() {
    std::lock_guard lock(mutex);
    signalled = false;
  }

  // The predicate is checked before sleeping and after each wakeup, so an event already signalled
  // returns at once, a spurious wakeup goes back to waiting, and 0 milliseconds only polls.
  DWORD wait(DWORD milliseconds) {
    std::unique_lock lock(mutex);
    auto isSignalled = [this] { return signalled; };
    if (milliseconds == INFINITE) {
      changed.wait(lock, isSignalled);
    } else if (!changed.wait_for(lock, std::chrono::milliseconds(milliseconds), isSignalled)) {
      return WAIT_TIMEOUT;
    }
    // Still under the lock that saw the signal, so two waiters cannot both take it.
    if (!manualReset) signalled = false;
    return WAIT_OBJECT_0;
  }

 private:
  const bool manualReset;
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled;
};

}  // namespace

extern "C" HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES eventAttributes, BOOL manualReset, BOOL initialState,
                                      LPCWSTR name) {
  if (eventAttributes) {
    win32::reportUnsupported("CreateEventW", "argument", "security attributes");
    return nullptr;
  }
  if (name) {
    win32::reportUnsupported("CreateEventW", "argument", "named event");
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return win32::insertKernelObject(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
}

extern "C" BOOL WINAPI SetEvent(HANDLE event) {
  auto object = win32::kernelObjectAs<EventObject>(event);
  if (!object) return FALSE;
  object->set();
  return TRUE;
}

extern "C" BOOL WINAPI ResetEvent(HANDLE event) {
  auto object = win32::kernelObjectAs<EventObject>(event);
  if (!object) return FALSE;
  object->reset();
  return TRUE;
}

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto object = win32::findKernelObject(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  // Looked up in two steps, unlike SetEvent and ResetEvent, to tell a handle that names nothing
  // (ERROR_INVALID_HANDLE) from one naming another kind of object, such as a file, which is
  // reported as unsupported.
  auto event = std::dynamic_pointer_cast<EventObject>(object);
  if (!event) {
    win32::reportUnsupported("WaitForSingleObject", "object", "(not an event)");
    return WAIT_FAILED;
  }
  return event->wait(milliseconds);
}
