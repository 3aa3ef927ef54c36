// The thread's last-error code and the one way the stand-in reports an argument
// it does not implement.  Internal to platform/win32.
#pragma once

#include <windows.h>

namespace win32 {

// Writes "<function>: unsupported <what> <value>" to standard error and sets the
// last error to ERROR_NOT_SUPPORTED.  The caller then returns its failure value.
void reportUnsupported(const char* function, const char* what, unsigned long long value);
void reportUnsupported(const char* function, const char* what, const char* value);

// The system error code that best matches a POSIX errno value.
DWORD errorFromErrno(int error);

}  // namespace win32
