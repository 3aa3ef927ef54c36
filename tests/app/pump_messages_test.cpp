// The pump and the window procedure over the Win32 stand-in, on SDL's dummy driver.
#include <SDL.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "app/pump_messages.h"
#include "app/window_procedure.h"
#include "win32/sdl_bridge.h"

namespace {

// Global because a window procedure is a plain function with no fixture to write to. SetUp empties
// it for each test.
std::vector<UINT> seen;

// Records what reaches the program's procedure, then hands it over.
LRESULT CALLBACK observedProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  seen.push_back(message);
  return windowProcedure(window, message, wParam, lParam);
}

class PumpMessages : public testing::Test {
 protected:
  void SetUp() override {
    seen.clear();
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = observedProcedure;
    windowClass.lpszClassName = L"Direct3DWindowClass";
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    window = CreateWindowExW(0, L"Direct3DWindowClass", L"Quendle", WS_POPUP, 0, 0, 32, 32, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // Drops the messages sent while the window was being created, so the counts cover only what
    // the test causes.
    seen.clear();
  }
  void TearDown() override {
    // The window goes first, because a class cannot be unregistered while a window of it exists.
    DestroyWindow(window);
    UnregisterClassW(L"Direct3DWindowClass", nullptr);
  }
  int count(UINT message) const { return int(std::count(seen.begin(), seen.end(), message)); }

  HWND window = nullptr;
};

TEST_F(PumpMessages, EmptyQueueReturnsTrue) { EXPECT_TRUE(pumpMessages()); }

TEST_F(PumpMessages, QuitStopsAtOnceAndLeavesLaterMessagesQueued) {
  PostMessageW(window, WM_USER, 0, 0);
  PostMessageW(nullptr, WM_QUIT, 0, 0);
  PostMessageW(window, WM_USER + 1, 0, 0);
  // The first call dispatches WM_USER, takes the quit and returns before reaching WM_USER + 1. The
  // quit is then used up, so the second call delivers the remaining message and returns true.
  EXPECT_FALSE(pumpMessages());
  EXPECT_EQ(count(WM_USER), 1);
  EXPECT_EQ(count(WM_USER + 1), 0);
  EXPECT_TRUE(pumpMessages());
  EXPECT_EQ(count(WM_USER + 1), 1);
}

TEST_F(PumpMessages, CloseRequestEndsTheLoopButKeepsTheWindow) {
  SDL_Event event = {};
  event.type = SDL_WINDOWEVENT;
  event.window.event = SDL_WINDOWEVENT_CLOSE;
  event.window.windowID = SDL_GetWindowID(win32::sdlWindowFromHwnd(window));
  ASSERT_EQ(SDL_PushEvent(&event), 1);
  // The pump turns the SDL event into WM_CLOSE, the procedure answers by posting a quit, and the
  // same loop goes on to read it.
  EXPECT_FALSE(pumpMessages()) << "the quit message comes in the same call";
  EXPECT_EQ(count(WM_CLOSE), 1);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_TRUE(pumpMessages()) << "one quit message per close";
}

TEST_F(PumpMessages, DestroyPostsASecondQuitThatNobodyNeedsToRead) {
  ASSERT_TRUE(DestroyWindow(window));
  // WM_DESTROY is sent from inside DestroyWindow, so it is recorded before any pumping. Only the
  // quit waits in the queue.
  EXPECT_EQ(count(WM_DESTROY), 1);
  EXPECT_FALSE(pumpMessages());
}

TEST_F(PumpMessages, OtherMessagesGoToTheDefaultProcedure) {
  // SendMessageW calls the procedure directly, so the resulting WM_CLOSE is already recorded when
  // the next line runs.
  SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);  // the default turns it into WM_CLOSE
  EXPECT_EQ(count(WM_CLOSE), 1);
  EXPECT_TRUE(IsWindow(window)) << "WM_CLOSE is not passed on, so nothing destroys the window";
  EXPECT_FALSE(pumpMessages());
}

}  // namespace
