// Window classes, named case-insensitively and also addressable by atom.
// Classes are process-wide here; the instance argument is recorded, not used to
// tell apart classes of the same name.
#include "win32/window_class.h"

#include <mutex>
#include <vector>

#include "win32/last_error.h"
#include "win32/utf16.h"
#include "win32/window_registry.h"

namespace win32 {

namespace {

// RegisterClassW accepts these styles and then drops them, since WindowClass has no field for a
// style. Any other style bit makes the registration fail.
constexpr UINT kNoEffectStyles = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;

// Guards both classes and nextAtom.
std::mutex classMutex;
std::vector<WindowClass> classes;
ATOM nextAtom = 0xC000;  // the range of registered-class atoms

// Index of the class, or -1.  Called with classMutex held.
int indexOf(LPCWSTR nameOrAtom) {
  for (size_t i = 0; i < classes.size(); ++i) {
    // An atom arrives as a small integer in the pointer's place, so this test must come first:
    // equalsIgnoringCase would read through it as if it were text.
    const bool matches = IS_INTRESOURCE(nameOrAtom)
                             ? classes[i].atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(nameOrAtom))
                             : equalsIgnoringCase(classes[i].name, nameOrAtom);
    if (matches) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

std::optional<WindowClass> findWindowClass(LPCWSTR nameOrAtom) {
  std::lock_guard lock(classMutex);
  const int i = indexOf(nameOrAtom);
  if (i < 0) return std::nullopt;
  // The copy is made while the lock is held, so the caller's data is unaffected by a later
  // push_back or erase on the vector.
  return classes[static_cast<size_t>(i)];
}

}  // namespace win32

extern "C" ATOM WINAPI RegisterClassW(const WNDCLASSW* windowClass) {
  // The atom form is ruled out before the first character is read, because such a value does not
  // point to text.
  if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName ||
      IS_INTRESOURCE(windowClass->lpszClassName) || windowClass->lpszClassName[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (windowClass->style & ~win32::kNoEffectStyles) {
    win32::reportUnsupported("RegisterClassW", "class style", windowClass->style);
    return 0;
  }
  if (windowClass->cbClsExtra != 0 || windowClass->cbWndExtra != 0) {
    win32::reportUnsupported("RegisterClassW", "argument", "extra class or window bytes");
    return 0;
  }
  if (windowClass->lpszMenuName) {
    win32::reportUnsupported("RegisterClassW", "argument", "class menu");
    return 0;
  }
  // Held from the duplicate check to the push_back, so two threads cannot both register the same
  // name or draw the same atom.
  std::lock_guard lock(win32::classMutex);
  if (win32::indexOf(windowClass->lpszClassName) >= 0) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  win32::WindowClass entry;
  const WCHAR* name = windowClass->lpszClassName;
  // The name is copied, so the caller's buffer need not outlive this call.
  entry.name.assign(name, name + win32::wideLength(name));
  entry.atom = win32::nextAtom++;
  entry.procedure = windowClass->lpfnWndProc;
  entry.instance = windowClass->hInstance;
  entry.icon = windowClass->hIcon;
  entry.cursor = windowClass->hCursor;
  entry.background = windowClass->hbrBackground;
  win32::classes.push_back(entry);
  SetLastError(ERROR_SUCCESS);
  return entry.atom;
}

extern "C" BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
  if (!className) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(win32::classMutex);
  const int i = win32::indexOf(className);
  if (i < 0) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Passes the stored name, because className may be an atom or differ in case while
  // classHasWindows compares exactly. The registry's mutex is taken here inside classMutex; code
  // that holds the registry's mutex must therefore not call into this table, or the two locks
  // could deadlock.
  if (win32::classHasWindows(win32::classes[static_cast<size_t>(i)].name)) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  win32::classes.erase(win32::classes.begin() + i);
  return TRUE;
}
