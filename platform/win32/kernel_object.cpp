/*
 * Maps handle numbers to shared kernel objects in one table under one mutex. Inserting gives out
 * the next number, finding returns a further reference, and closing drops the table's own, so an
 * object ends with its last holder.
 */
#include "win32/kernel_object.h"

#include <mutex>
#include <unordered_map>

namespace win32 {

namespace {

struct HandleTable {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  uintptr_t next = 0x100;  // multiples of 4, as the platform's handles are
};

HandleTable& table() {
  // Never deleted, so code running during static destruction can still use handles.
  static HandleTable* instance = new HandleTable;  // lives until the process ends
  return *instance;
}

}  // namespace

HANDLE insertKernelObject(std::shared_ptr<KernelObject> object) {
  HandleTable& t = table();
  std::lock_guard lock(t.mutex);
  const uintptr_t value = t.next;
  // Handles run 0x100, 0x104, 0x108; closing one does not move the counter back.
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> findKernelObject(HANDLE handle) {
  HandleTable& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool closeKernelObject(HANDLE handle) {
  // Declared before the guard, since locals are destroyed in reverse order: the mutex is released
  // first, then the object's destructor may run.
  std::shared_ptr<KernelObject> closing;  // destroyed outside the lock
  HandleTable& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) return false;
  closing = std::move(it->second);
  t.objects.erase(it);
  return true;
}

}  // namespace win32

extern "C" BOOL WINAPI CloseHandle(HANDLE object) {
  if (!win32::closeKernelObject(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
