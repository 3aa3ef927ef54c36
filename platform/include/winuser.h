// The user-interface subset: window classes, windows, the message queue, the
// cursor, display settings and message boxes.  Declarations only; implemented
// in platform/win32 on SDL2.
#pragma once

#include "windef.h"
#include "wingdi.h"

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

// Carries a 16-bit number in a pointer parameter. The WORD cast drops higher bits, so 65537
// becomes 1. The result must not be dereferenced.
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
// Tells such a number from a real string pointer by its upper bits: 32512 is 0x7F00, which shifted
// right by 16 gives 0.
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)

typedef struct tagWNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
} WNDCLASSW, *LPWNDCLASSW;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *LPMSG;

// The size and position members run cy, cx, y, x, the reverse of CreateWindowExW's parameters, so
// a positional initialiser must follow this order.
typedef struct tagCREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

// Class styles.  They only steer repainting, which this stand-in does not do
// piecemeal, so the ones accepted have no further effect.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_OWNDC 0x0020

#define MAKEINTATOM(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))

// Window messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCOMMAND 0x0112
// Win32 leaves 0x0400 to 0x7FFF to a window class's own messages, and WM_APP up to 0xBFFF to the
// application.
#define WM_USER 0x0400
#define WM_APP 0x8000

// System commands (WM_SYSCOMMAND's wParam).
#define SC_CLOSE 0xF060

// Virtual keys of the messages the stand-in translates.
#define VK_MENU 0x12
// With Alt held, a key arrives as WM_SYSKEYDOWN rather than WM_KEYDOWN, so Alt+F4 is this code in
// that message's wParam.
#define VK_F4 0x73

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_VISIBLE 0x10000000L
// Two bits, one of them WS_BORDER. Test for a caption with (style & WS_CAPTION) == WS_CAPTION,
// since a nonzero result alone may mean just a border.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
// Combines to 0x00CF0000. WS_OVERLAPPED is zero, so it adds nothing and cannot be tested for with
// &.
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)

// The lowest int value, which no real coordinate or size is likely to need.
#define CW_USEDEFAULT ((int)0x80000000)

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// PeekMessageW options.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// Display settings.
#define ENUM_CURRENT_SETTINGS ((DWORD)-1)
// The two special values sit at the top of the DWORD range, 0xFFFFFFFF and 0xFFFFFFFE, leaving
// mode numbers from 0 upwards for enumeration.
#define ENUM_REGISTRY_SETTINGS ((DWORD)-2)

// Cursors.
#define IDC_ARROW MAKEINTRESOURCEW(32512)

// Message boxes: buttons, icons and results.
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
// Button sets are numbers, not independent bits: MB_OKCANCEL | MB_ABORTRETRYIGNORE equals
// MB_YESNOCANCEL. Mask first, then compare: 0x34 gives 4 here, MB_YESNO, and 0x30 under
// MB_ICONMASK, MB_ICONWARNING.
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0u
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

extern "C" {

ATOM WINAPI RegisterClassW(const WNDCLASSW* windowClass);
BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance);

// In Win32 terms, rect goes in as the wanted client area and comes back as the whole window's
// rectangle, so left and top can turn negative; take the size as right - left and bottom - top.
BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
// By the Win32 contract the window procedure receives WM_CREATE before this returns, so it can run
// before the caller has stored the handle.
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL WINAPI ShowWindow(HWND window, int showCommand);
BOOL WINAPI UpdateWindow(HWND window);
BOOL WINAPI DestroyWindow(HWND window);
BOOL WINAPI IsWindow(HWND window);

// Unlike a blocking read, it returns FALSE at once when nothing is queued. Both filters at 0
// accept every message.
BOOL WINAPI PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage);
BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The exit code travels as the wParam of WM_QUIT, where the message loop picks it up.
void WINAPI PostQuitMessage(int exitCode);
BOOL WINAPI TranslateMessage(const MSG* message);
LRESULT WINAPI DispatchMessageW(const MSG* message);
// Calls the window procedure and returns its result, where PostMessageW only queues the message.
LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Win32 keeps a display count rather than a flag: the cursor shows while the count is at least 0,
// so hides and shows must balance.
int WINAPI ShowCursor(BOOL show);
HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR cursorName);
BOOL WINAPI DestroyIcon(HICON icon);

BOOL WINAPI EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeNumber, DEVMODEW* devMode);

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

}  // extern "C"
