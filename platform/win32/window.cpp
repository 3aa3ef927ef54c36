// Windows: borderless SDL windows behind window handles, created hidden and
// shown by ShowWindow, as the platform's popup windows are.  Only the popup
// style is implemented; a caption or frame is reported as unsupported.
#include <SDL.h>

#include "common/reporter.h"
#include "win32/display_loss.h"
#include "win32/icon.h"
#include "win32/last_error.h"
#include "win32/message_queue.h"
#include "win32/sdl_video.h"
#include "win32/utf16.h"
#include "win32/window_registry.h"
#include "win32/window_surface.h"

namespace {

constexpr DWORD kSupportedStyles = DWORD(WS_POPUP) | DWORD(WS_VISIBLE);

void setWindowIcon(SDL_Window* sdlWindow, HICON handle) {
  win32::Icon icon;
  if (!handle || !win32::findIcon(handle, &icon)) return;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.rgba.data(), icon.width, icon.height, 32,
                                                            icon.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return;
  SDL_SetWindowIcon(sdlWindow, surface);
  SDL_FreeSurface(surface);
}

void activate(SDL_Window* sdlWindow) {
  SDL_RaiseWindow(sdlWindow);
  // Without a window manager nothing else gives the window the keyboard.
  SDL_SetWindowInputFocus(sdlWindow);
}

}  // namespace

extern "C" BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (style & ~kSupportedStyles) {
    win32::reportUnsupported("AdjustWindowRect", "window style", style);
    return FALSE;
  }
  if (menu) {
    win32::reportUnsupported("AdjustWindowRect", "argument", "menu bar");
    return FALSE;
  }
  return TRUE;  // a popup has no frame: the outer rectangle is the client rectangle
}

extern "C" HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                                       int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                       LPVOID param) {
  if (exStyle != 0) {
    win32::reportUnsupported("CreateWindowExW", "extended style", exStyle);
    return nullptr;
  }
  if (style & ~kSupportedStyles) {
    win32::reportUnsupported("CreateWindowExW", "window style", style);
    return nullptr;
  }
  if (parent || menu) {
    win32::reportUnsupported("CreateWindowExW", "argument", parent ? "parent window" : "menu");
    return nullptr;
  }
  if (!className) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::optional<win32::WindowClass> windowClass = win32::findWindowClass(className);
  if (!windowClass) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  if (!win32::ensureVideo()) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return nullptr;
  }

  // SDL windows cannot be empty; a zero-sized window becomes one pixel.
  const int sdlX = x == CW_USEDEFAULT ? int(SDL_WINDOWPOS_UNDEFINED) : x;
  const int sdlY = x == CW_USEDEFAULT ? int(SDL_WINDOWPOS_UNDEFINED) : y;
  const int sdlWidth = width == CW_USEDEFAULT || width < 1 ? 1 : width;
  const int sdlHeight = width == CW_USEDEFAULT || height < 1 ? 1 : height;
  const std::string title = win32::utf8FromWide(windowName);
  SDL_Window* sdlWindow = SDL_CreateWindow(title.c_str(), sdlX, sdlY, sdlWidth, sdlHeight,
                                           SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
  if (!sdlWindow) {
    platform::report("CreateWindowExW", "%s", SDL_GetError());
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  setWindowIcon(sdlWindow, windowClass->icon);
  win32::watchDisplayOf(sdlWindow);

  auto window = std::make_unique<win32::Window>();
  window->sdlWindow = sdlWindow;
  window->sdlWindowId = SDL_GetWindowID(sdlWindow);
  window->windowClass = *windowClass;
  window->thread = std::this_thread::get_id();
  HWND handle = win32::addWindow(std::move(window));
  SDL_SetWindowData(sdlWindow, "win32.hwnd", handle);

  CREATESTRUCTW create = {};
  create.lpCreateParams = param;
  create.hInstance = instance;
  create.cx = width;
  create.cy = height;
  create.x = x;
  create.y = y;
  create.style = static_cast<LONG>(style);
  create.lpszName = windowName;
  create.lpszClass = className;
  if (win32::sendToWindowProcedure(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    SetLastError(ERROR_INVALID_PARAMETER);  // the window procedure refused the window
    return nullptr;
  }
  if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

extern "C" BOOL WINAPI ShowWindow(HWND handle, int showCommand) {
  win32::Window* window = win32::findWindow(handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  SDL_Window* sdlWindow = window->sdlWindow;
  const BOOL wasVisible = (SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_SHOWN) ? TRUE : FALSE;
  switch (showCommand) {
    case SW_HIDE:
      // Hiding waits for the server to confirm: never on a display that has gone.
      if (!win32::displayLost()) SDL_HideWindow(sdlWindow);
      return wasVisible;
    case SW_SHOWNORMAL:
    case SW_SHOW:
    case SW_SHOWDEFAULT:
    case SW_RESTORE:
      SDL_ShowWindow(sdlWindow);
      if (showCommand == SW_RESTORE) SDL_RestoreWindow(sdlWindow);
      activate(sdlWindow);
      break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
      SDL_ShowWindow(sdlWindow);
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      SDL_ShowWindow(sdlWindow);
      SDL_MinimizeWindow(sdlWindow);
      break;
    case SW_SHOWMAXIMIZED:
      SDL_ShowWindow(sdlWindow);
      SDL_MaximizeWindow(sdlWindow);
      activate(sdlWindow);
      break;
    default:
      win32::reportUnsupported("ShowWindow", "show command", static_cast<unsigned long long>(showCommand));
      return FALSE;
  }
  win32::paintBackground(*window);
  return wasVisible;
}

// The client area was painted when the window was shown; there is nothing pending.
extern "C" BOOL WINAPI UpdateWindow(HWND handle) {
  if (!win32::findWindow(handle)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL WINAPI DestroyWindow(HWND handle) {
  win32::Window* window = win32::findWindow(handle);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (window->thread != std::this_thread::get_id()) {
    win32::reportUnsupported("DestroyWindow", "argument", "window of another thread");
    return FALSE;
  }
  if (window->destroying) return TRUE;  // called again from its own WM_DESTROY
  window->destroying = true;
  if (!win32::displayLost()) SDL_HideWindow(window->sdlWindow);
  win32::sendToWindowProcedure(handle, WM_DESTROY, 0, 0);
  win32::sendToWindowProcedure(handle, WM_NCDESTROY, 0, 0);
  std::unique_ptr<win32::Window> removed = win32::removeWindow(handle);
  // SDL hides a window it destroys, waiting for the server: a window on a
  // display that has gone is left to the end of the process.
  if (!win32::displayLost()) SDL_DestroyWindow(removed->sdlWindow);
  return TRUE;
}

extern "C" BOOL WINAPI IsWindow(HWND handle) { return win32::findWindow(handle) ? TRUE : FALSE; }

// The default handling of the messages that matter here: closing destroys the
// window, Alt+F4 is the system close command, and that command closes.
extern "C" LRESULT WINAPI DefWindowProcW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(handle);
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && (lParam & (LPARAM(1) << 29))) SendMessageW(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(handle, WM_CLOSE, 0, 0);
      return 0;
    default:
      return 0;
  }
}
