// InputDevice: device creation and its log lines, and the shared DirectInput
// object across both devices.
#include <gtest/gtest.h>

#include "dinput/object_counts.h"
#include "input_fixture.h"
#include "keyboard_device.h"
#include "mouse_device.h"

namespace {

// One row gives the arguments for createDevice, the result it must return and the exact text it
// must add to the log.
struct CreateCase {
  const char* name;
  const GUID* deviceId;
  const DIDATAFORMAT* format;
  HRESULT expected;
  const char* log;
};

// GoogleTest finds this overload by its name and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const CreateCase& c, std::ostream* out) { *out << c.name; }

class CreateDeviceTest : public InputFixture, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateDeviceTest, ResultAndLog) {
  const CreateCase& c = GetParam();
  InputDevice input;
  EXPECT_EQ(input.createDevice(*c.deviceId, c.format), c.expected);
  EXPECT_EQ(newLog(), c.log);
  input.release();
  // The counts must return to zero in the failing rows too, including the one where a device was
  // already created before its data format was refused.
  EXPECT_EQ(dinput::liveDevices(), 0);
  EXPECT_EQ(dinput::liveDirectInputObjects(), 0);
}

// The unknown device is an interface id, which names no device, and the last row pairs the
// keyboard with the mouse format. The names become part of the test names, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Devices, CreateDeviceTest,
    ::testing::Values(CreateCase{"keyboard", &GUID_SysKeyboard, &c_dfDIKeyboard, S_OK, ""},
                      CreateCase{"mouse", &GUID_SysMouse, &c_dfDIMouse, S_OK, ""},
                      CreateCase{"unknown_device", &IID_IDirectInput8W, &c_dfDIKeyboard, E_FAIL,
                                 "\nDI CreateDevice failed"},
                      CreateCase{"wrong_format", &GUID_SysKeyboard, &c_dfDIMouse, E_FAIL,
                                 "\nDI SetDataFormat failed"}),
    [](const auto& info) { return std::string(info.param.name); });

class SharedDirectInputTest : public InputFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(SharedDirectInputTest, ReleasingInEitherOrderReleasesTheSharedObjectOnce) {
  const bool mouseFirst = GetParam();
  KeyboardDevice keyboard;
  MouseDevice mouse;
  ASSERT_TRUE(keyboard.init());
  // The pointer is a static member of InputDevice, so both devices see the same one; it is saved
  // to show that the second init does not replace it.
  IDirectInput8W* shared = InputDevice::directInput;
  ASSERT_TRUE(mouse.init());
  EXPECT_EQ(InputDevice::directInput, shared);  // the mouse reuses the keyboard's object
  EXPECT_EQ(dinput::liveDirectInputObjects(), 1);

  if (mouseFirst) mouse.release(); else keyboard.release();
  // The first release, whichever device makes it, gives up the shared object and clears the
  // pointer while the other device is still alive. The second release must then free only its own
  // device, since releasing the object again would be one release too many.
  EXPECT_EQ(InputDevice::directInput, nullptr);
  EXPECT_EQ(dinput::liveDirectInputObjects(), 0);
  EXPECT_EQ(dinput::liveDevices(), 1);
  if (mouseFirst) keyboard.release(); else mouse.release();
  EXPECT_EQ(dinput::liveDevices(), 0);
  EXPECT_EQ(newLog(), "\nDIKeyboard - keyboard online\nDIMouse - mouse online");
}

// Bool supplies false and true, so both orders run.
INSTANTIATE_TEST_SUITE_P(Orders, SharedDirectInputTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "mouse_first" : "keyboard_first"; });

TEST_F(InputFixture, GlobalDevicesStartEmpty) {
  EXPECT_EQ(keyboardDevice.device, nullptr);
  EXPECT_EQ(mouseDevice.device, nullptr);
  EXPECT_EQ(mouseDevice.notifyEvent, nullptr);
  // A keyboard that has not been initialised must report every key as up.
  for (unsigned code = 0; code < 256; ++code) EXPECT_FALSE(keyboardDevice.isDown(code));
}

}  // namespace
