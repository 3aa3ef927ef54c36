// The module instance and window that the input devices are opened for.
//
// DirectInput needs both, and they belong to the AppWindow.  So that input/
// does not depend on app/, the entry hands them over here once the window
// exists, before KeyboardDevice::init and MouseDevice::init:
//
//     setInputHost(appWindow.instance, appWindow.window);
//
// Until then both are null, and device creation fails (and logs) as it would
// without a window.
#pragma once

#include <windows.h>

void setInputHost(HINSTANCE instance, HWND window);
HINSTANCE inputInstance();
HWND inputWindow();
