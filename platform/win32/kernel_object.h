// The process's table of kernel objects (files, events) behind HANDLE values.
// Handles are numbers that are never reused, so a closed handle stays invalid;
// the table holds shared references, so a wait in progress keeps its event
// alive while another thread closes the handle.  Internal to platform/win32.
#pragma once

#include <memory>

#include <windows.h>

namespace win32 {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

HANDLE insertKernelObject(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> findKernelObject(HANDLE handle);
// Removes the handle from the table; false when it names no object.
bool closeKernelObject(HANDLE handle);

// The object behind handle if it is a T; otherwise null, with the last error
// set to ERROR_INVALID_HANDLE.
template <typename T>
std::shared_ptr<T> kernelObjectAs(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<T>(findKernelObject(handle));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace win32
