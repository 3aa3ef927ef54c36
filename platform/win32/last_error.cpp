/*
 * Keeps the last error code and translates other failures into it. Unsupported requests are
 * reported with the calling function's name and leave ERROR_NOT_SUPPORTED; errno values go through
 * a fixed mapping that the caller then stores itself.
 */
#include "win32/last_error.h"

#include <cerrno>

#include "common/reporter.h"

namespace {
// One per thread, so a failure on one thread does not disturb the code another is about to read.
thread_local DWORD lastError = ERROR_SUCCESS;
}

extern "C" DWORD WINAPI GetLastError() { return lastError; }
extern "C" void WINAPI SetLastError(DWORD errorCode) { lastError = errorCode; }

namespace win32 {

void reportUnsupported(const char* function, const char* what, unsigned long long value) {
  // Reported first, so the code set afterwards is the one the caller finds.
  platform::report(function, "unsupported %s 0x%llx", what, value);
  SetLastError(ERROR_NOT_SUPPORTED);
}

void reportUnsupported(const char* function, const char* what, const char* value) {
  platform::report(function, "unsupported %s %s", what, value);
  SetLastError(ERROR_NOT_SUPPORTED);
}

DWORD errorFromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL:
    case ENAMETOOLONG: return ERROR_INVALID_PARAMETER;
    case EIO: return ERROR_READ_FAULT;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    default: return ERROR_NOT_SUPPORTED;
  }
}

}  // namespace win32
