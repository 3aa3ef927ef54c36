// A hook that receives message boxes instead of the screen, so tests can see
// them.  Internal to platform/win32.
#pragma once

#include <string>

#include <windows.h>

namespace win32 {

// Receives the box's text and caption as UTF-8 and its type; its result is
// MessageBoxW's.  A null hook restores the normal behaviour.
using MessageBoxHook = int (*)(HWND owner, const std::string& text, const std::string& caption, UINT type,
                               void* context);
void setMessageBoxHook(MessageBoxHook hook, void* context);

}  // namespace win32
