// Registered window classes.  Internal to platform/win32.
#pragma once

#include <optional>
#include <string>

#include <windows.h>

namespace win32 {

struct WindowClass {
  std::u16string name;
  ATOM atom = 0;
  WNDPROC procedure = nullptr;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
};

// The class named by a string or by an atom (MAKEINTATOM), if registered.
std::optional<WindowClass> findWindowClass(LPCWSTR nameOrAtom);

}  // namespace win32
