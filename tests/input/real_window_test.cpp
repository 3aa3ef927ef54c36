// The keyboard and mouse devices on a real window of a real X display, driven
// by xdotool: the whole path from the X server through SDL, the Win32 message
// pump and the DirectInput stand-in to the program's key state.  Run under
// xvfb-run by CTest; skipped when no display is reachable.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <SDL.h>
#include <windows.h>

#include "foundation/log_stream.h"
#include "input_host.h"
#include "keyboard_device.h"
#include "mouse_device.h"
#include "win32/sdl_bridge.h"

namespace {

// Sends key and pointer events with xdotool to a focused window and checks what the keyboard and
// mouse devices report. The fixture creates and focuses the window, hands it to the input host and
// only then initialises both devices. Tests run a command, then call pumpUntil, which drains the
// message queue, polls the keyboard and tries a condition on each pass. Events may arrive after
// the command has returned, so results are waited for.
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

bool runCommand(const std::string& command) { return std::system(command.c_str()) == 0; }

class RealWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp, but TearDown still runs, so its null check on window has to
    // cover a fixture that was never set up.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"InputTestWindowClass";
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    window = CreateWindowExW(0, L"InputTestWindowClass", L"Input test", WS_POPUP, 0, 0, 320, 240, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);

    SDL_Window* sdlWindow = win32::sdlWindowFromHwnd(window);
    ASSERT_NE(sdlWindow, nullptr);
    SDL_RaiseWindow(sdlWindow);
    SDL_SetWindowInputFocus(sdlWindow);
    ASSERT_TRUE(pumpUntil([&] { return win32::windowHasFocus(window); })) << "the window never got focus";

    setInputHost(GetModuleHandleW(nullptr), window);
    ASSERT_TRUE(keyboard.init());
    ASSERT_TRUE(mouse.init());
  }

  void TearDown() override {
    mouse.release();
    keyboard.release();
    setInputHost(nullptr, nullptr);
    // Windows refuses to unregister a class while a window of it exists, so the window goes first;
    // a class left behind would make RegisterClassW fail in the next test.
    if (window) DestroyWindow(window);
    UnregisterClassW(L"InputTestWindowClass", GetModuleHandleW(nullptr));
  }

  // Main-loop passes (pump, then poll the keyboard) until the condition holds
  // or the time is up.
  bool pumpUntil(const std::function<bool()>& condition,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      // SetUp waits for focus through this loop before keyboard.init(), when there is no device to
      // poll yet.
      if (keyboard.device) keyboard.poll();
      if (condition()) return true;
      SDL_Delay(5);
    }
    return false;
  }

  HWND window = nullptr;
  KeyboardDevice keyboard;
  MouseDevice mouse;
};

TEST_F(RealWindowTest, ARealKeyPressIsOnePressWhileHeld) {
  int presses = 0;
  // Returning false keeps pumpUntil running to its time limit, so presses are counted through the
  // whole hold.
  auto countPresses = [&] {
    if (keyboard.wasPressed(DIK_F1)) ++presses;
    return false;
  };
  ASSERT_TRUE(runCommand("xdotool keydown F1"));
  // Counting comes before the isDown check, so a press seen in the very pass that ends the wait is
  // still counted.
  ASSERT_TRUE(pumpUntil([&] { countPresses(); return keyboard.isDown(DIK_F1); }));
  pumpUntil(countPresses, std::chrono::milliseconds(800));  // held long enough for auto-repeat
  EXPECT_TRUE(keyboard.isDown(DIK_F1));
  ASSERT_TRUE(runCommand("xdotool keyup F1"));
  ASSERT_TRUE(pumpUntil([&] { return !keyboard.isDown(DIK_F1); }));
  EXPECT_EQ(presses, 1);
}

TEST_F(RealWindowTest, SpaceAndEnterAreSeenWhileHeld) {
  ASSERT_TRUE(runCommand("xdotool keydown space keydown Return"));
  EXPECT_TRUE(pumpUntil([&] { return keyboard.isDown(DIK_SPACE) && keyboard.isDown(DIK_RETURN); }));
  ASSERT_TRUE(runCommand("xdotool keyup space keyup Return"));
  EXPECT_TRUE(pumpUntil([&] { return !keyboard.isDown(DIK_SPACE) && !keyboard.isDown(DIK_RETURN); }));
}

TEST_F(RealWindowTest, RealMouseMotionIsBuffered) {
  ASSERT_TRUE(runCommand("xdotool mousemove --sync 100 100"));
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));  // settle, then drain
  DIDEVICEOBJECTDATA records[MouseDevice::bufferedEvents];
  DWORD count = MouseDevice::bufferedEvents;
  ASSERT_EQ(mouse.read(sizeof(records), records, &count), S_OK);

  ASSERT_TRUE(runCommand("xdotool mousemove --sync 130 100"));
  // Motion may come split over several records and passes, so the x steps are summed: 10, 15 and 5
  // make 30. Reaching 30 ends the wait, and the exact comparison afterwards still catches a sum
  // that overshoots.
  LONG moved = 0;
  pumpUntil([&] {
    DWORD n = MouseDevice::bufferedEvents;
    if (FAILED(mouse.read(sizeof(records), records, &n))) return false;
    for (DWORD i = 0; i < n; ++i)
      if (records[i].dwOfs == DIMOFS_X) moved += static_cast<LONG>(records[i].dwData);
    return moved >= 30;
  });
  EXPECT_EQ(moved, 30);
}

}  // namespace
