/*
 * Replaces the message box with a hook that records what it is given and answers at once, so
 * MessageBoxW can be tested without a user. The fixture installs the hook with its own record as
 * context and removes it after each test, before that record is destroyed.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "win32/message_box_hook.h"

namespace {

struct SeenBox {
  int calls = 0;
  std::string text;
  std::string caption;
  UINT type = 0;
};

int recordBox(HWND, const std::string& text, const std::string& caption, UINT type, void* context) {
  auto* seen = static_cast<SeenBox*>(context);
  ++seen->calls;
  seen->text = text;
  seen->caption = caption;
  seen->type = type;
  // The test expects this same value from MessageBoxW, which shows that the hook's answer becomes
  // the result.
  return IDCANCEL;
}

class Win32MessageBox : public testing::Test {
 protected:
  void SetUp() override { win32::setMessageBoxHook(recordBox, &seen); }
  void TearDown() override { win32::setMessageBoxHook(nullptr, nullptr); }
  SeenBox seen;
};

TEST_F(Win32MessageBox, TheHookSeesTextCaptionAndTypeAndAnswers) {
  EXPECT_EQ(MessageBoxW(nullptr, L"Layout.fx(3): error X3000: caf\u00e9", L"Error", MB_OKCANCEL | MB_ICONERROR),
            IDCANCEL);
  EXPECT_EQ(seen.calls, 1);
  // The hook receives UTF-8: the single unit U+00E9 arrives as the two bytes C3 A9.
  EXPECT_EQ(seen.text, "Layout.fx(3): error X3000: caf\xc3\xa9");
  EXPECT_EQ(seen.caption, "Error");
  EXPECT_EQ(seen.type, MB_OKCANCEL | MB_ICONERROR);
}

TEST_F(Win32MessageBox, UnsupportedTypesFailWithoutShowing) {
  // An unsupported flag or button set returns 0, which is no button's value, and the hook is not
  // called.
  EXPECT_EQ(MessageBoxW(nullptr, L"text", L"caption", MB_OK | 0x00040000u /* topmost */), 0);
  EXPECT_EQ(MessageBoxW(nullptr, L"text", L"caption", 0x6u /* cancel, try, continue */), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(seen.calls, 0);
}

}  // namespace
