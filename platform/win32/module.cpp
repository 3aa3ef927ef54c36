// The program's own module: its handle is the address of the executable's ELF
// header, as a module handle on the platform is the address of its image.
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "win32/last_error.h"
#include "win32/utf16.h"

extern "C" const char __ehdr_start[] __attribute__((weak));

namespace {
const char moduleAnchor = 0;  // used when the linker provides no header symbol
}

extern "C" HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
  if (moduleName) {
    SetLastError(ERROR_MOD_NOT_FOUND);  // only the program's own module is known
    return nullptr;
  }
  const char* base = __ehdr_start ? __ehdr_start : &moduleAnchor;
  return reinterpret_cast<HMODULE>(const_cast<char*>(base));
}

extern "C" DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  if (module && module != GetModuleHandleW(nullptr)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!fileName && size > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n < 0) {
    SetLastError(win32::errorFromErrno(errno));
    return 0;
  }
  const std::u16string wide = win32::wideFromUtf8(std::string_view(path, static_cast<size_t>(n)));
  if (!win32::copyWide(wide, fileName, size)) {
    // Truncated and terminated; the result is the buffer size, as on the platform.
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(wide.size());
}
