/*
 * Drives the Win32 window calls (creation, classes, showing, cursor, display settings) and checks
 * their effect on the SDL side, or pushes SDL events and checks which window messages come out.
 * WindowFixture supplies the open `window`, the recording window procedure and pump(), and the
 * bridge functions in win32:: turn an HWND into its SDL_Window and back. Pixels go in through
 * presentPixels and are read back from SDL's window surface. Tests that touch process-wide state,
 * such as the cursor counter or the event listener, put it back before they end.
 */
#include <SDL.h>

#include "win32/sdl_bridge.h"
#include "window_fixture.h"

namespace {

using Win32Window = WindowFixture;

// Returns one pixel as 0xRRGGBB whatever the surface's channel order, because SDL_GetRGB unpacks
// it through the surface's own format. Rows are stepped by pitch, which can be larger than width *
// 4. The cast assumes 32-bit pixels, and x and y are not range-checked.
uint32_t surfacePixel(SDL_Window* sdlWindow, int x, int y) {
  SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow);
  uint32_t value = 0;
  SDL_LockSurface(surface);
  const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
  Uint8 r, g, b;
  SDL_GetRGB(reinterpret_cast<const uint32_t*>(row)[x], surface->format, &r, &g, &b);
  value = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
  SDL_UnlockSurface(surface);
  return value;
}

TEST_F(Win32Window, IsABorderlessSdlWindowHiddenUntilShown) {
  SDL_Window* sdlWindow = win32::sdlWindowFromHwnd(window);
  ASSERT_NE(sdlWindow, nullptr);
  EXPECT_EQ(win32::hwndFromSdlWindowId(SDL_GetWindowID(sdlWindow)), window);
  const Uint32 flags = SDL_GetWindowFlags(sdlWindow);
  EXPECT_TRUE(flags & SDL_WINDOW_BORDERLESS);
  EXPECT_TRUE(flags & SDL_WINDOW_HIDDEN);
  int w, h;
  SDL_GetWindowSize(sdlWindow, &w, &h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_STREQ(SDL_GetWindowTitle(sdlWindow), "Test");

  // ShowWindow returns whether the window was visible before the call, not whether the call
  // worked, so the first call gives FALSE and the second TRUE.
  EXPECT_FALSE(ShowWindow(window, SW_SHOW)) << "was hidden";
  EXPECT_TRUE(SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_SHOWN);
  EXPECT_TRUE(ShowWindow(window, SW_SHOW)) << "was visible";
  EXPECT_TRUE(UpdateWindow(window));
  EXPECT_EQ(countReceived(WM_CREATE), 1);
}

TEST_F(Win32Window, ShownWindowIsBlackThenShowsPresentedPixels) {
  SDL_Window* sdlWindow = win32::sdlWindowFromHwnd(window);
  ShowWindow(window, SW_SHOW);
  EXPECT_EQ(surfacePixel(sdlWindow, 5, 5), 0x000000u);

  // Tightly packed rows of four bytes in the order R, G, B, A, so 0x11, 0x22, 0x33 must read back
  // as 0x112233. The fourth byte stays 0 from the vector's initialisation.
  std::vector<uint8_t> frame(64 * 48 * 4);
  for (size_t i = 0; i < frame.size(); i += 4) frame[i] = 0x11, frame[i + 1] = 0x22, frame[i + 2] = 0x33;
  // (47 * 64 + 63) * 4 = 12284, the start of the last four of the frame's 12288 bytes. A red-only
  // pixel tells the channel orders apart: swapped, it would read 0x0000AB.
  frame[(47 * 64 + 63) * 4 + 0] = 0xAB;  // last pixel: red only
  frame[(47 * 64 + 63) * 4 + 1] = 0;
  frame[(47 * 64 + 63) * 4 + 2] = 0;
  ASSERT_TRUE(win32::presentPixels(window, frame.data(), 64, 48, 64 * 4));
  EXPECT_EQ(surfacePixel(sdlWindow, 0, 0), 0x112233u);
  EXPECT_EQ(surfacePixel(sdlWindow, 63, 47), 0xAB0000u) << "red and blue in their places";

  // Once a frame is shown the background no longer paints over it.
  ShowWindow(window, SW_SHOW);
  EXPECT_EQ(surfacePixel(sdlWindow, 0, 0), 0x112233u);
}

TEST_F(Win32Window, PresentRejectsBadArgumentsAndClipsOtherSizes) {
  std::vector<uint8_t> frame(100 * 100 * 4, 0xFF);
  EXPECT_FALSE(win32::presentPixels(nullptr, frame.data(), 64, 48, 256));
  EXPECT_FALSE(win32::presentPixels(window, nullptr, 64, 48, 256));
  // A row of 64 pixels needs 64 * 4 = 256 bytes, so a pitch of 100 is refused.
  EXPECT_FALSE(win32::presentPixels(window, frame.data(), 64, 48, 100)) << "pitch shorter than a row";
  // A frame larger than the 64x48 window is accepted. The window's last pixel, (63, 47), must then
  // hold the frame's white.
  EXPECT_TRUE(win32::presentPixels(window, frame.data(), 100, 100, 400));
  EXPECT_EQ(surfacePixel(win32::sdlWindowFromHwnd(window), 63, 47), 0xFFFFFFu);
}

TEST_F(Win32Window, ClassRegistrationRules) {
  WNDCLASSW duplicate = {};
  duplicate.lpfnWndProc = recordingProcedure;
  duplicate.lpszClassName = L"testwindowclass";  // names compare without case
  EXPECT_EQ(RegisterClassW(&duplicate), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));

  // The fixture's window still uses this class, so it can't be unregistered. GetLastError is read
  // straight after each failing call, before another call can replace the value.
  EXPECT_FALSE(UnregisterClassW(L"TestWindowClass", nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_HAS_WINDOWS));
  EXPECT_FALSE(UnregisterClassW(L"NoSuchClass", nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_DOES_NOT_EXIST));

  // A new class name rules out ERROR_CLASS_ALREADY_EXISTS, which leaves the extra window bytes as
  // the reason for the refusal.
  WNDCLASSW extraBytes = duplicate;
  extraBytes.lpszClassName = L"Other";
  extraBytes.cbWndExtra = 8;
  EXPECT_EQ(RegisterClassW(&extraBytes), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
}

TEST_F(Win32Window, CreationFailuresNameTheirCause) {
  // Each row departs from an accepted popup creation in a single argument, so the error code can
  // be tied to that argument.
  struct Failure {
    const char* name;
    LPCWSTR className;
    DWORD style;
    DWORD exStyle;
    DWORD error;
  };
  const Failure cases[] = {
      {"unknown class", L"NoSuchClass", WS_POPUP, 0, ERROR_CANNOT_FIND_WND_CLASS},
      {"caption", L"TestWindowClass", WS_OVERLAPPEDWINDOW, 0, ERROR_NOT_SUPPORTED},
      {"extended style", L"TestWindowClass", WS_POPUP, 0x8 /* topmost */, ERROR_NOT_SUPPORTED},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CreateWindowExW(c.exStyle, c.className, L"x", c.style, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(Win32Window, PopupRectangleIsUnchanged) {
  // A popup has no frame or caption, so its window rectangle equals its client rectangle. The
  // overlapped style is refused instead of being given a computed border.
  RECT rect = {0, 0, 1280, 720};
  ASSERT_TRUE(AdjustWindowRect(&rect, WS_POPUP, FALSE));
  EXPECT_EQ(rect.right, 1280);
  EXPECT_EQ(rect.bottom, 720);
  EXPECT_FALSE(AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE));
}

TEST_F(Win32Window, DisplaySettingsAreSdlsCurrentMode) {
  SDL_DisplayMode mode;
  ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &mode), 0);
  DEVMODEW settings = {};
  ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &settings));
  EXPECT_EQ(settings.dmPelsWidth, DWORD(mode.w));
  EXPECT_EQ(settings.dmPelsHeight, DWORD(mode.h));
  EXPECT_TRUE(settings.dmFields & DM_PELSWIDTH);
  EXPECT_FALSE(EnumDisplaySettingsW(L"\\\\.\\DISPLAY2", ENUM_CURRENT_SETTINGS, &settings));
}

TEST_F(Win32Window, CursorIsHiddenWhileTheCounterIsNegative) {
  // ShowCursor moves a counter and returns the new value, and the cursor is visible while that
  // value is 0 or more. From 0 the calls give -1, -2, -1, 0, so the first TRUE still leaves the
  // cursor hidden. The balanced calls also hand the counter back at 0.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_EQ(ShowCursor(FALSE), -2);
  EXPECT_EQ(ShowCursor(TRUE), -1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

// Filled by recordEvent through its context pointer. The close count is a sample of how many
// closes the window had received at the moment SDL's close event reached the listener.
struct ListenerLog {
  std::vector<Uint32> types;
  size_t closesSeenBeforeTheCloseEvent = 0;
};

void recordEvent(const SDL_Event& event, void* context) {
  auto* log = static_cast<ListenerLog*>(context);
  log->types.push_back(event.type);
  if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)
    log->closesSeenBeforeTheCloseEvent = WindowFixture::closesReceived();
}

TEST_F(Win32Window, ListenersSeeEveryEventInOrderBeforeItBecomesAMessage) {
  ListenerLog log;
  win32::setEventListener(win32::EventListenerSlot::Keyboard, recordEvent, &log);
  SDL_Event key = {};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_SPACE;
  SDL_Event close = {};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = SDL_GetWindowID(win32::sdlWindowFromHwnd(window));
  // Copied from the key-down event so that both carry the same key symbol.
  SDL_Event up = key;
  up.type = SDL_KEYUP;
  SDL_PushEvent(&key);
  SDL_PushEvent(&close);
  SDL_PushEvent(&up);
  pump();
  // The log is a local variable, so the listener has to be removed before the test returns, or
  // later events would be written through a dangling pointer.
  win32::setEventListener(win32::EventListenerSlot::Keyboard, nullptr, nullptr);

  // SDL may queue other events, and window events from the fixture's own window can come first.
  // Other types are filtered out and only the last three entries are compared, which is why the
  // size is asserted before end() - 3 is formed.
  const std::vector<Uint32> expected = {SDL_KEYDOWN, SDL_WINDOWEVENT, SDL_KEYUP};
  std::vector<Uint32> seen;
  for (Uint32 type : log.types)
    if (type == SDL_KEYDOWN || type == SDL_KEYUP || type == SDL_WINDOWEVENT) seen.push_back(type);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), seen.end() - 3));
  EXPECT_EQ(log.closesSeenBeforeTheCloseEvent, 0u) << "the listener runs before the message is dispatched";
  EXPECT_EQ(countReceived(WM_CLOSE), 1);
}

}  // namespace
