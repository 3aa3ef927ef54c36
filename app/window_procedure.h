// The window procedure of "Direct3DWindowClass".
#pragma once

#include <windows.h>

// WM_CLOSE and WM_DESTROY post the quit message and return 0, so closing the
// window ends the main loop without destroying the window (AppWindow::destroy
// does that at shutdown); every other message goes to DefWindowProcW.
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
