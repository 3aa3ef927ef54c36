// A registered class whose window procedure records every message, and one
// window of it, on SDL's dummy video driver.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

// lParam is not kept, so tests can check only the window, the message and wParam.
struct RecordedMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
};

class WindowFixture : public testing::Test {
 public:
  // Static because the window procedure is a plain function without access to the fixture object.
  // It outlives each test, so SetUp must clear it.
  static inline std::vector<RecordedMessage> received;
  // WM_CLOSE and WM_DESTROY post the quit message, as the program's procedure does.
  static inline bool quitOnClose = false;

  static LRESULT CALLBACK recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Recorded before it is handled, so messages sent from inside the default procedure come after
    // the one that caused them.
    received.push_back({window, message, wParam});
    if (quitOnClose && (message == WM_CLOSE || message == WM_DESTROY)) {
      PostQuitMessage(0);
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  static size_t closesReceived() {
    size_t n = 0;
    for (const RecordedMessage& m : received) n += m.message == WM_CLOSE;
    return n;
  }

 protected:
  void SetUp() override {
    // Reset before the window exists, because creating it already sends messages to the procedure;
    // a test that counts from zero clears the list again.
    received.clear();
    quitOnClose = false;
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = recordingProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = L"TestWindowClass";
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    window = CreateWindowExW(0, L"TestWindowClass", L"Test", WS_POPUP, 10, 20, 64, 48, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr) << "no SDL video driver";
  }

  void TearDown() override {
    // A test may have destroyed the window already. It has to go before its class, since a class
    // with open windows can't be unregistered.
    if (IsWindow(window)) DestroyWindow(window);
    UnregisterClassW(L"TestWindowClass", GetModuleHandleW(nullptr));
    MSG message;
    // Empties the queue without dispatching: a quit message left by WM_DESTROY would otherwise
    // stop the pump of the next test.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  int countReceived(UINT message) const {
    int n = 0;
    for (const RecordedMessage& m : received) n += m.message == message;
    return n;
  }

  // Pumps the queue like the program: dispatches until empty or WM_QUIT.
  bool pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // Returns at once, so messages queued behind WM_QUIT stay there for the test to read.
      if (message.message == WM_QUIT) return false;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return true;
  }

  HWND window = nullptr;
};
