// KeyboardDevice: held and pressed keys across polls, focus, failures and their log lines.
#include <gtest/gtest.h>

#include <cstring>

#include "dinput/object_counts.h"
#include "input_fixture.h"
#include "keyboard_device.h"

namespace {

// Gives each test its own keyboard, so held and previous keys do not carry over between tests.
class KeyboardDeviceTest : public InputFixture {
 protected:
  void TearDown() override {
    // The device is released first, while the window and instance are still set, because the base
    // class clears both.
    keyboard.release();
    InputFixture::TearDown();
  }
  KeyboardDevice keyboard;
};

TEST_F(KeyboardDeviceTest, InitComesOnlineWithNothingDown) {
  // Both state arrays are filled with 0x80, the bit DirectInput sets for a key that is down.
  // Unless init clears them, every key would look held.
  std::memset(keyboard.keyState, 0x80, sizeof(keyboard.keyState));
  std::memset(keyboard.previousKeyState, 0x80, sizeof(keyboard.previousKeyState));
  ASSERT_TRUE(keyboard.init());
  EXPECT_EQ(newLog(), "\nDIKeyboard - keyboard online");
  for (unsigned code = 0; code < 256; ++code) {
    EXPECT_FALSE(keyboard.isDown(code)) << code;
    EXPECT_FALSE(keyboard.wasPressed(code)) << code;
  }
  // Code 256 is one past the last of the 256 entries and must answer false instead of reading
  // beyond the array.
  EXPECT_FALSE(keyboard.isDown(256));
}

TEST_F(KeyboardDeviceTest, AHeldKeyIsOnePressAndASecondPressIsAnother) {
  ASSERT_TRUE(keyboard.init());
  int presses = 0;
  auto pass = [&] {
    keyboard.poll();
    // A press is a key that is down now and was up at the previous poll, so a held key counts only
    // in the first poll that sees it.
    if (keyboard.wasPressed(DIK_F1)) ++presses;
  };
  pass();
  fake::key(SDL_SCANCODE_F1, true);
  for (int i = 0; i < 50; ++i) {
    // Repeats arrive in passes 5, 15, 25, 35 and 45, and none of them may count as a new press.
    if (i % 10 == 5) fake::key(SDL_SCANCODE_F1, true, /*repeat=*/true);
    pass();
    EXPECT_TRUE(keyboard.isDown(DIK_F1));
  }
  EXPECT_EQ(presses, 1);
  fake::key(SDL_SCANCODE_F1, false);
  // A poll has to see the key up before the next press can count. Without this pass the release
  // and the new press would fall between two polls and go unnoticed.
  pass();
  EXPECT_FALSE(keyboard.isDown(DIK_F1));
  fake::key(SDL_SCANCODE_F1, true);
  pass();
  // The extra pass shows that the second press is counted once as well.
  pass();
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(newLog(), "\nDIKeyboard - keyboard online");
}

TEST_F(KeyboardDeviceTest, AKeyTappedBetweenPollsIsNeverSeen) {
  ASSERT_TRUE(keyboard.init());
  keyboard.poll();
  fake::tap(SDL_SCANCODE_SPACE);
  // A poll reads the state of the keys at that moment and not their history, so a press and
  // release before it leave no trace.
  keyboard.poll();
  EXPECT_FALSE(keyboard.isDown(DIK_SPACE));
  EXPECT_FALSE(keyboard.wasPressed(DIK_SPACE));
}

TEST_F(KeyboardDeviceTest, HeldKeysAreSeenTogether) {
  ASSERT_TRUE(keyboard.init());
  fake::key(SDL_SCANCODE_SPACE, true);
  fake::key(SDL_SCANCODE_RETURN, true);
  keyboard.poll();
  EXPECT_TRUE(keyboard.isDown(DIK_SPACE));
  EXPECT_TRUE(keyboard.isDown(DIK_RETURN));
  EXPECT_FALSE(keyboard.isDown(DIK_F1));
}

TEST_F(KeyboardDeviceTest, InTheBackgroundPollsSucceedChangeNothingAndLogNothing) {
  ASSERT_TRUE(keyboard.init());
  fake::key(SDL_SCANCODE_SPACE, true);
  keyboard.poll();
  // The returned text is dropped on purpose, so the check at the end covers only the background
  // polls.
  newLog();

  fake::loseFocus();
  // This snapshot has Space held. Background polls must leave all 256 bytes as they are, so Space
  // stays down and the F1 pressed later does not show up.
  uint8_t before[256];
  std::memcpy(before, keyboard.keyState, sizeof(before));
  for (int i = 0; i < 5; ++i) {
    if (i == 2) fake::key(SDL_SCANCODE_F1, true);  // input meant for another window
    keyboard.poll();
    EXPECT_EQ(std::memcmp(keyboard.keyState, before, sizeof(before)), 0);
    EXPECT_FALSE(keyboard.wasPressed(DIK_F1));
  }
  EXPECT_EQ(newLog(), "");
}

TEST_F(KeyboardDeviceTest, BackInTheForegroundTheNextPollReacquires) {
  ASSERT_TRUE(keyboard.init());
  fake::key(SDL_SCANCODE_SPACE, true);
  keyboard.poll();
  fake::loseFocus();
  // This poll runs without focus, so the one after focus returns has to acquire the device again
  // by itself.
  keyboard.poll();
  fake::gainFocus();
  fake::key(SDL_SCANCODE_RETURN, true);
  keyboard.poll();
  EXPECT_TRUE(keyboard.wasPressed(DIK_RETURN));
  EXPECT_FALSE(keyboard.isDown(DIK_SPACE));  // released while the window was away
  // Losing and regaining the device is normal and adds no failure line.
  EXPECT_EQ(newLog(), "\nDIKeyboard - keyboard online");
}

TEST_F(KeyboardDeviceTest, StartedInTheBackgroundTheFirstForegroundPollAcquires) {
  // Focus is taken away before init, which must still succeed and log the keyboard as online
  // although input cannot be read yet.
  fake::state().focused = false;
  ASSERT_TRUE(keyboard.init());
  keyboard.poll();
  fake::state().focused = true;
  fake::key(SDL_SCANCODE_F1, true);
  keyboard.poll();
  EXPECT_TRUE(keyboard.wasPressed(DIK_F1));
  EXPECT_EQ(newLog(), "\nDIKeyboard - keyboard online");
}

TEST_F(KeyboardDeviceTest, WithoutDirectInputEveryPollFailsAndNoKeyIsDown) {
  setInputHost(nullptr, fake::window);  // DirectInput8Create refuses a null instance
  EXPECT_FALSE(keyboard.init());
  EXPECT_EQ(keyboard.device, nullptr);
  EXPECT_EQ(InputDevice::directInput, nullptr);
  fake::key(SDL_SCANCODE_SPACE, true);
  // Init logs its failure once, and each poll then adds its own line, so two polls give two.
  keyboard.poll();
  keyboard.poll();
  EXPECT_FALSE(keyboard.isDown(DIK_SPACE));
  EXPECT_EQ(newLog(), "\nDInput - DirectInput8Create failed\nDIKeyboard - GetData failed\nDIKeyboard - GetData failed");
}

TEST_F(KeyboardDeviceTest, RefusedCooperativeLevelFailsEveryPoll) {
  // SetUp has already given a valid window; this replaces it before init, so the failure comes at
  // the cooperative level, after the device was created.
  setInputHost(fakeInstance, reinterpret_cast<HWND>(0x999));  // not a window
  EXPECT_FALSE(keyboard.init());
  EXPECT_NE(keyboard.device, nullptr);  // created but unusable
  fake::key(SDL_SCANCODE_SPACE, true);
  keyboard.poll();
  keyboard.poll();
  EXPECT_FALSE(keyboard.isDown(DIK_SPACE));
  EXPECT_EQ(newLog(), "\nDI SetCooperativelevel failed\nDIKeyboard - GetData failed\nDIKeyboard - GetData failed");
}

TEST_F(KeyboardDeviceTest, SecondInitReplacesTheDevice) {
  ASSERT_TRUE(keyboard.init());
  ASSERT_TRUE(keyboard.init());
  // A count of 2 here would mean that the second init dropped the first device without releasing
  // it.
  EXPECT_EQ(dinput::liveDevices(), 1);
  fake::key(SDL_SCANCODE_A, true);
  keyboard.poll();
  EXPECT_TRUE(keyboard.isDown(DIK_A));
}

}  // namespace
