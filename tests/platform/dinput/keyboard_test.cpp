// The keyboard: scancode translation, immediate state as of the latest pump,
// focus loss, and buffered key records.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include <dinput.h>

#include "device_fixture.h"
#include "dinput/scancode_table.h"

namespace {

// Covers the path from an SDL scancode to what a DirectInput keyboard reports. The table tests
// call dikFromScancode directly, first for chosen keys and then over the whole scancode range. The
// state tests use an acquired device, feed it key events through the fake window system and read
// the result, either as a 256-byte snapshot or as buffered records. Each state test gets its
// device from SetUp, already acquired but without a buffer, so the buffered test has to unacquire
// it first.
struct KeyCase {
  const char* name;
  int scancode;  // an int, so that out-of-range values can be cases too
  int dik;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << "scancode " << c.scancode << " -> " << c.dik; }

class ScancodeTableTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ScancodeTableTest, MapsToTheScanCode) {
  EXPECT_EQ(dinput::dikFromScancode(GetParam().scancode), GetParam().dik);
}

// Scancodes without a counterpart and values outside the table both map to 0. SDL_NUM_SCANCODES is
// the first index past the end and -1 lies just before the start, so both bounds are tried.
INSTANTIATE_TEST_SUITE_P(
    Keys, ScancodeTableTest,
    ::testing::Values(KeyCase{"Escape", SDL_SCANCODE_ESCAPE, DIK_ESCAPE},
                      KeyCase{"Return", SDL_SCANCODE_RETURN, DIK_RETURN},
                      KeyCase{"Space", SDL_SCANCODE_SPACE, DIK_SPACE}, KeyCase{"F1", SDL_SCANCODE_F1, DIK_F1},
                      KeyCase{"F12", SDL_SCANCODE_F12, DIK_F12}, KeyCase{"A", SDL_SCANCODE_A, DIK_A},
                      KeyCase{"Digit0", SDL_SCANCODE_0, DIK_0},
                      KeyCase{"LeftShift", SDL_SCANCODE_LSHIFT, DIK_LSHIFT},
                      KeyCase{"Keypad7", SDL_SCANCODE_KP_7, DIK_NUMPAD7},
                      // Extended keys sit at 0x80 + their base scan code.
                      KeyCase{"ExtendedRight", SDL_SCANCODE_RIGHT, DIK_RIGHT},
                      KeyCase{"ExtendedUp", SDL_SCANCODE_UP, DIK_UP},
                      KeyCase{"ExtendedKeypadEnter", SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER},
                      KeyCase{"ExtendedRightControl", SDL_SCANCODE_RCTRL, DIK_RCONTROL},
                      KeyCase{"ExtendedRightAlt", SDL_SCANCODE_RALT, DIK_RMENU},
                      KeyCase{"ExtendedDelete", SDL_SCANCODE_DELETE, DIK_DELETE},
                      KeyCase{"ExtendedKeypadDivide", SDL_SCANCODE_KP_DIVIDE, DIK_DIVIDE},
                      KeyCase{"ExtendedLeftWindows", SDL_SCANCODE_LGUI, DIK_LWIN},
                      // No DirectInput code, and out of range.
                      KeyCase{"F24HasNone", SDL_SCANCODE_F24, 0}, KeyCase{"UnknownHasNone", SDL_SCANCODE_UNKNOWN, 0},
                      KeyCase{"PastTheTable", SDL_NUM_SCANCODES, 0}, KeyCase{"Negative", -1, 0}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(ScancodeTable, NoTwoKeysShareACodeExceptKnownAliases) {
  std::array<int, 256> owner;
  // -1 marks a code that no key has claimed yet; 0 would not do, since it is itself a scancode in
  // the loop.
  owner.fill(-1);
  for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
    int dik = dinput::dikFromScancode(scancode);
    // 0 means no DirectInput key, and many scancodes share it, so it must not count as a clash.
    if (dik == 0) continue;
    if (owner[dik] >= 0) {
      // Keys one board reports under two names.
      const bool alias = dik == DIK_BACKSLASH || dik == DIK_SYSRQ || dik == DIK_MUTE;
      EXPECT_TRUE(alias) << SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode)) << " and "
                         << SDL_GetScancodeName(static_cast<SDL_Scancode>(owner[dik])) << " share " << dik;
    }
    // The latest key takes over the code, so a third one would be compared with the second and not
    // with the first.
    owner[dik] = scancode;
  }
}

class KeyboardStateTest : public DeviceFixture {
 protected:
  void SetUp() override {
    // The base setup has to come first, because createDevice belongs to the fixture. The data
    // format is passed in before Acquire, which DirectInput requires.
    DeviceFixture::SetUp();
    device = createDevice(GUID_SysKeyboard, &c_dfDIKeyboard);
    ASSERT_EQ(device->Acquire(), DI_OK);
  }
  std::array<uint8_t, 256> state() {
    std::array<uint8_t, 256> keys;
    // The filler makes a byte that GetDeviceState leaves unwritten show up as 0xAA, where a zeroed
    // array would pass for released keys.
    keys.fill(0xAA);
    EXPECT_EQ(device->GetDeviceState(256, keys.data()), DI_OK);
    return keys;
  }
};

TEST_F(KeyboardStateTest, HeldKeysHaveBitSevenSet) {
  // With no key pressed, all 256 bytes must have been written as 0.
  EXPECT_EQ(state(), (std::array<uint8_t, 256>{}));
  fake::key(SDL_SCANCODE_SPACE, true);
  fake::key(SDL_SCANCODE_RIGHT, true);
  // This is a copy, so the release of Space below becomes visible only after another read.
  auto keys = state();
  EXPECT_EQ(keys[DIK_SPACE], 0x80);
  EXPECT_EQ(keys[DIK_RIGHT], 0x80);
  EXPECT_EQ(keys[DIK_LEFT], 0);
  fake::key(SDL_SCANCODE_SPACE, false);
  keys = state();
  EXPECT_EQ(keys[DIK_SPACE], 0);
  EXPECT_EQ(keys[DIK_RIGHT], 0x80);
}

TEST_F(KeyboardStateTest, AKeyTappedBetweenReadsIsNotInTheState) {
  // Press and release both arrive before the read, and the snapshot holds only the final position.
  // A caller that must not miss short taps needs buffered records.
  fake::tap(SDL_SCANCODE_F1);
  EXPECT_EQ(state()[DIK_F1], 0);
}

TEST_F(KeyboardStateTest, FocusLossForgetsHeldKeys) {
  // No key-up for Return is ever sent, so only the focus loss can clear it.
  fake::key(SDL_SCANCODE_RETURN, true);
  fake::loseFocus();
  fake::gainFocus();
  // The device is acquired again before reading, since losing focus may end the acquisition.
  ASSERT_EQ(device->Acquire(), DI_OK);
  EXPECT_EQ(state()[DIK_RETURN], 0);
}

TEST_F(KeyboardStateTest, StateSizeMustBeTheFormatsSize) {
  uint8_t keys[256];
  // One byte short is refused: the size has to match the 256 bytes of the keyboard format exactly.
  EXPECT_EQ(device->GetDeviceState(255, keys), DIERR_INVALIDPARAM);
  EXPECT_EQ(device->GetDeviceState(256, nullptr), DIERR_INVALIDPARAM);
}

TEST_F(KeyboardStateTest, KeyRecordsAreBufferedWhenABufferIsSet) {
  DIDEVICEOBJECTDATA records[4];
  DWORD count = 4;
  // The device is acquired, yet buffered reads fail because no buffer size has been set.
  EXPECT_EQ(device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0), DIERR_NOTBUFFERED);

  // DirectInput does not allow the buffer size to change while the device is acquired, hence the
  // order unacquire, set, acquire.
  ASSERT_EQ(device->Unacquire(), DI_OK);
  ASSERT_EQ(setBufferSize(device, 4), DI_OK);
  ASSERT_EQ(device->Acquire(), DI_OK);
  fake::key(SDL_SCANCODE_A, true);
  fake::key(SDL_SCANCODE_A, true, /*repeat=*/true);  // auto-repeat changes nothing
  fake::key(SDL_SCANCODE_A, false);
  count = 4;
  ASSERT_EQ(device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0), DI_OK);
  // Three events give two records, because the repeated press finds the key already down.
  ASSERT_EQ(count, 2u);
  // In the keyboard format the offset of a key's byte equals its key code, so dwOfs can be
  // compared with DIK_A.
  EXPECT_EQ(records[0].dwOfs, DWORD{DIK_A});
  EXPECT_EQ(records[0].dwData, 0x80u);
  EXPECT_EQ(records[1].dwOfs, DWORD{DIK_A});
  EXPECT_EQ(records[1].dwData, 0u);
  EXPECT_LT(records[0].dwSequence, records[1].dwSequence);
}

}  // namespace
