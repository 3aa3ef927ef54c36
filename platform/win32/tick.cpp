// The tick count: milliseconds since boot from the boot-time clock, which (like
// the platform's) keeps counting while the machine sleeps.
#include <time.h>

#include <windows.h>

extern "C" ULONGLONG WINAPI GetTickCount64() {
  timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}

// The low 32 bits: wraps to 0 every 2^32 ms (49.7 days).
extern "C" DWORD WINAPI GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
