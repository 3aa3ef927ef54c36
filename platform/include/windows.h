// The Win32 subset the program calls, implemented on SDL2 and POSIX in platform/win32.
// Declarations only.
#pragma once

#include "windef.h"
#include "winerror.h"
#include "guiddef.h"
#include "unknwn.h"
#include "stringapiset.h"
#include "winbase.h"
#include "wingdi.h"
#include "winuser.h"
#include "shellapi.h"

// The declarations live in the headers above: kernel services in winbase.h,
// windows and messages in winuser.h, display settings and stock objects in
// wingdi.h, icon extraction in shellapi.h, text conversion in stringapiset.h.
