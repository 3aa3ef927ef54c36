// The shell subset: icons from executable files.
// Declarations only; implemented in platform/win32.
#pragma once

#include "windef.h"

// The icon at iconIndex among the icons embedded in the file exeFileName, or null
// when the file holds no such icon.
extern "C" HICON WINAPI ExtractIconW(HINSTANCE instance, LPCWSTR exeFileName, UINT iconIndex);
