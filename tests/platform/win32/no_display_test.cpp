// Without a display SDL still offers drivers that show nothing; window creation
// must fail instead, so the program ends rather than run invisibly.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <cstdlib>

namespace {

LRESULT CALLBACK ignoreMessages(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// Runs in a child process, before anything has started SDL video.
int createWindowWithoutDisplay() {
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = ignoreMessages;
  windowClass.lpszClassName = L"NoDisplayClass";
  if (!RegisterClassW(&windowClass)) return 2;
  HWND window = CreateWindowExW(0, L"NoDisplayClass", L"x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
  if (window) return 3;
  if (GetLastError() != DWORD(ERROR_DEVICE_NOT_CONNECTED)) return 4;
  DEVMODEW mode = {};
  if (EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode)) return 5;
  return 0;
}

TEST(Win32NoDisplay, WindowCreationFails) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(createWindowWithoutDisplay());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: class, 3: a window was made, 4: wrong error, 5: display mode";
}

}  // namespace
