// The Win32 subset the program calls, implemented on SDL2 and POSIX in platform/win32.
// Declarations only.
#pragma once

#include "windef.h"
#include "winerror.h"
#include "guiddef.h"
#include "unknwn.h"
#include "stringapiset.h"

// --- Win32 API declarations (window, messages, ticks, files, text, events, message box) ---
