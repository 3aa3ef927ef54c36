// Data format, cooperative level, properties, and acquisition with the
// foreground rule.
#include <gtest/gtest.h>

#include <dinput.h>

#include "device_fixture.h"

namespace {

class DeviceSetupTest : public DeviceFixture {
 protected:
  // A keyboard with neither format nor cooperative level, for tests that go through those steps
  // themselves. It is kept in the fixture's device pointer, so TearDown releases it; a second call
  // in one test would overwrite that pointer and leak the first keyboard.
  IDirectInputDevice8W* bareKeyboard() {
    EXPECT_EQ(directInput->CreateDevice(GUID_SysKeyboard, &device, nullptr), DI_OK);
    return device;
  }
};

TEST_F(DeviceSetupTest, EachDeviceAcceptsOnlyItsOwnFormat) {
  IDirectInputDevice8W* keyboard = bareKeyboard();
  EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIMouse), DIERR_INVALIDPARAM);
  DIDATAFORMAT copy = c_dfDIKeyboard;  // same content, not the format object
  // The format is recognised by its address: a copy with equal content is refused.
  EXPECT_EQ(keyboard->SetDataFormat(&copy), DIERR_INVALIDPARAM);
  EXPECT_EQ(keyboard->SetDataFormat(nullptr), DIERR_INVALIDPARAM);
  EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);

  IDirectInputDevice8W* mouse = nullptr;
  ASSERT_EQ(directInput->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
  EXPECT_EQ(mouse->SetDataFormat(&c_dfDIKeyboard), DIERR_INVALIDPARAM);
  EXPECT_EQ(mouse->SetDataFormat(&c_dfDIMouse), DI_OK);
  // The fixture's pointer already holds the keyboard, so this second device has to be released by
  // hand.
  mouse->Release();
}

TEST(DataFormats, DescribeTheirStateLayout) {
  EXPECT_EQ(c_dfDIKeyboard.dwDataSize, 256u);
  EXPECT_EQ(c_dfDIKeyboard.dwNumObjs, 256u);
  // A key's offset equals its DIK code, so the 256-byte state can be indexed directly by that
  // code.
  EXPECT_EQ(c_dfDIKeyboard.rgodf[DIK_RIGHT].dwOfs, DWORD{DIK_RIGHT});
  EXPECT_EQ(c_dfDIMouse.dwDataSize, sizeof(DIMOUSESTATE));
  // Three axes followed by four buttons, so index 2 is Z and index 6 the last button. The
  // assertion stops the test before index 6 is read from a shorter table.
  ASSERT_EQ(c_dfDIMouse.dwNumObjs, 7u);
  EXPECT_EQ(c_dfDIMouse.rgodf[2].dwOfs, DWORD{DIMOFS_Z});
  EXPECT_EQ(c_dfDIMouse.rgodf[6].dwOfs, DWORD{DIMOFS_BUTTON3});
  EXPECT_EQ(offsetof(DIMOUSESTATE, rgbButtons), size_t{DIMOFS_BUTTON0});
}

struct LevelCase {
  const char* name;
  // False swaps in a handle that belongs to no window of the fake system.
  bool realWindow;
  DWORD flags;
  HRESULT expected;
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// LevelCase; without it a failure would print the struct's raw bytes.
void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }

class CooperativeLevelTest : public DeviceSetupTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(CooperativeLevelTest, Result) {
  const LevelCase& c = GetParam();
  IDirectInputDevice8W* keyboard = bareKeyboard();
  HWND window = c.realWindow ? fake::window : reinterpret_cast<HWND>(0x999);
  EXPECT_EQ(keyboard->SetCooperativeLevel(window, c.flags), c.expected);
}

// Combinations that are well formed but not provided answer DIERR_UNSUPPORTED; contradictory,
// incomplete or unknown flags and a bad window answer DIERR_INVALIDPARAM. The names become part of
// the test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Levels, CooperativeLevelTest,
    ::testing::Values(
        LevelCase{"nonexclusive_foreground", true, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, DI_OK},
        LevelCase{"exclusive_foreground", true, DISCL_EXCLUSIVE | DISCL_FOREGROUND, DIERR_UNSUPPORTED},
        LevelCase{"nonexclusive_background", true, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, DIERR_UNSUPPORTED},
        LevelCase{"no_windows_key", true, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_NOWINKEY, DIERR_UNSUPPORTED},
        LevelCase{"both_exclusivities", true, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND,
                  DIERR_INVALIDPARAM},
        LevelCase{"no_foreground_or_background", true, DISCL_NONEXCLUSIVE, DIERR_INVALIDPARAM},
        LevelCase{"unknown_flag", true, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | 0x100, DIERR_INVALIDPARAM},
        LevelCase{"not_a_window", false, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, DIERR_INVALIDPARAM}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceSetupTest, AcquireNeedsFormatLevelAndFocus) {
  IDirectInputDevice8W* keyboard = bareKeyboard();
  EXPECT_EQ(keyboard->Acquire(), DIERR_INVALIDPARAM);  // no format
  ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
  EXPECT_EQ(keyboard->Acquire(), DIERR_INVALIDPARAM);  // no cooperative level
  ASSERT_EQ(keyboard->SetCooperativeLevel(fake::window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);

  fake::state().focused = false;
  // Lack of focus is a temporary refusal: the format and level stay set, and the same call
  // succeeds once focus is back.
  EXPECT_EQ(keyboard->Acquire(), DIERR_OTHERAPPHASPRIO);
  fake::state().focused = true;
  EXPECT_EQ(keyboard->Acquire(), DI_OK);
  // DI_NOEFFECT is a success code too, so the exact value is compared to tell a repeated call from
  // one that changed something.
  EXPECT_EQ(keyboard->Acquire(), DI_NOEFFECT);
  EXPECT_EQ(keyboard->Unacquire(), DI_OK);
  EXPECT_EQ(keyboard->Unacquire(), DI_NOEFFECT);
}

TEST_F(DeviceSetupTest, SetUpCallsAreRefusedWhileAcquired) {
  device = createDevice(GUID_SysMouse, &c_dfDIMouse);
  ASSERT_EQ(device->Acquire(), DI_OK);
  // The arguments are the ones accepted during set-up, so the refusal can only come from the
  // device being acquired.
  EXPECT_EQ(device->SetDataFormat(&c_dfDIMouse), DIERR_ACQUIRED);
  EXPECT_EQ(device->SetCooperativeLevel(fake::window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DIERR_ACQUIRED);
  EXPECT_EQ(device->SetEventNotification(nullptr), DIERR_ACQUIRED);
  EXPECT_EQ(setBufferSize(device, 16), DIERR_ACQUIRED);
  ASSERT_EQ(device->Unacquire(), DI_OK);
  EXPECT_EQ(setBufferSize(device, 16), DI_OK);
}

TEST_F(DeviceSetupTest, BufferSizePropertyChecksItsHeader) {
  device = createDevice(GUID_SysMouse, &c_dfDIMouse);
  DIPROPDWORD property{};
  property.diph = {sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
  property.dwData = 16;

  // Each wrong header starts from the valid one and differs in a single field, so every refusal is
  // tied to that field.
  DIPROPDWORD wrong = property;
  wrong.diph.dwSize = sizeof(DIPROPHEADER);
  EXPECT_EQ(device->SetProperty(DIPROP_BUFFERSIZE, &wrong.diph), DIERR_INVALIDPARAM);
  wrong = property;
  wrong.diph.dwHeaderSize = 20;
  EXPECT_EQ(device->SetProperty(DIPROP_BUFFERSIZE, &wrong.diph), DIERR_INVALIDPARAM);
  wrong = property;
  wrong.diph.dwHow = DIPH_BYOFFSET;
  EXPECT_EQ(device->SetProperty(DIPROP_BUFFERSIZE, &wrong.diph), DIERR_INVALIDPARAM);
  EXPECT_EQ(device->SetProperty(DIPROP_BUFFERSIZE, nullptr), DIERR_INVALIDPARAM);
  // The header is valid here and the GUID names no property, hence a different error from the
  // malformed headers above.
  EXPECT_EQ(device->SetProperty(GUID_SysMouse, &property.diph), DIERR_UNSUPPORTED);
  wrong = property;
  wrong.dwData = 1u << 20;
  EXPECT_EQ(device->SetProperty(DIPROP_BUFFERSIZE, &wrong.diph), DIERR_INVALIDPARAM);

  DIPROPDWORD readBack = property;
  // A value the device was never given, so the 0 read back must have been written by the call. It
  // also shows that none of the refused calls above stored its size.
  readBack.dwData = 99;
  ASSERT_EQ(device->GetProperty(DIPROP_BUFFERSIZE, &readBack.diph), DI_OK);
  EXPECT_EQ(readBack.dwData, 0u);  // unbuffered until set
  ASSERT_EQ(device->SetProperty(DIPROP_BUFFERSIZE, &property.diph), DI_OK);
  ASSERT_EQ(device->GetProperty(DIPROP_BUFFERSIZE, &readBack.diph), DI_OK);
  EXPECT_EQ(readBack.dwData, 16u);
}

// --- The foreground rule, for both kinds of read -----------------------------

class ForegroundRuleTest : public DeviceFixture {
 protected:
  // The base must run first, since it creates the DirectInput object the device comes from. The
  // buffer size is set here because it is refused once a test has acquired the device.
  void SetUp() override {
    DeviceFixture::SetUp();
    device = createDevice(GUID_SysMouse, &c_dfDIMouse);
    ASSERT_EQ(setBufferSize(device, 8), DI_OK);
  }

 public:
  // Public because a test body is a class derived from this one, and C++ does not let it form a
  // pointer to a protected member through the base class name.
  HRESULT readState() {
    DIMOUSESTATE state;
    return device->GetDeviceState(sizeof(state), &state);
  }
  HRESULT readData() {
    DIDEVICEOBJECTDATA records[8];
    // On entry the room in the array, on return the number of records delivered.
    DWORD count = 8;
    return device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0);
  }
};

TEST_F(ForegroundRuleTest, UnacquiredReadsAnswerNotAcquired) {
  EXPECT_EQ(readState(), DIERR_NOTACQUIRED);
  EXPECT_EQ(readData(), DIERR_NOTACQUIRED);
  EXPECT_EQ(device->Poll(), DIERR_NOTACQUIRED);
}

TEST_F(ForegroundRuleTest, FocusLossMakesTheNextReadLost) {
  // Both kinds of read must behave alike. The loss is reported once, after which the device simply
  // counts as not acquired. Focus returns at the end of each pass, and the DI_OK from the next
  // Acquire, rather than DI_NOEFFECT, confirms that the loss had released the device.
  for (auto read : {&ForegroundRuleTest::readState, &ForegroundRuleTest::readData}) {
    ASSERT_EQ(device->Acquire(), DI_OK);
    EXPECT_EQ((this->*read)(), DI_OK);
    fake::loseFocus();
    EXPECT_EQ((this->*read)(), DIERR_INPUTLOST);
    EXPECT_EQ((this->*read)(), DIERR_NOTACQUIRED);
    EXPECT_EQ(device->Acquire(), DIERR_OTHERAPPHASPRIO);
    fake::gainFocus();
  }
}

TEST_F(ForegroundRuleTest, FocusGoneWithoutAnEventIsNoticedAtTheRead) {
  ASSERT_EQ(device->Acquire(), DI_OK);
  // Changes only the focus flag, unlike loseFocus, so the read itself has to compare the window
  // with the current focus.
  fake::state().focused = false;  // no focus event reached the pump yet
  EXPECT_EQ(readData(), DIERR_INPUTLOST);
  fake::state().focused = true;
  EXPECT_EQ(device->Acquire(), DI_OK);
  EXPECT_EQ(readData(), DI_OK);
}

TEST_F(ForegroundRuleTest, InputWhileLostIsNotKept) {
  ASSERT_EQ(device->Acquire(), DI_OK);
  // This motion arrives while the device is acquired but is not read before focus goes; the next
  // one arrives during the loss. The count of 0 at the end shows that neither survives into the
  // new acquisition.
  fake::motion(5, 0);
  fake::loseFocus();
  fake::motion(6, 0);
  fake::gainFocus();
  ASSERT_EQ(device->Acquire(), DI_OK);
  DIDEVICEOBJECTDATA records[8];
  DWORD count = 8;
  EXPECT_EQ(device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records, &count, 0), DI_OK);
  EXPECT_EQ(count, 0u);
}

}  // namespace
