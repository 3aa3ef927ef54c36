// DirectInput8Create, CreateDevice, reference counting and the pump listeners.
#include <gtest/gtest.h>

#include <dinput.h>

#include "device_fixture.h"
#include "dinput/object_counts.h"
#include "fake_window_system.h"

namespace {

// Checks how DirectInput objects and devices are created, counted and destroyed. A parameterised
// test passes one set of arguments at a time to DirectInput8Create and looks at the result, the
// output pointer and the live object count. The fixture tests start from a ready directInput,
// create devices through it and follow their references down to zero. Both groups lean on the
// library's live counters, so a reference left behind shows up as a wrong count. The last test
// ties the device count to the listeners recorded by the fake window system.
struct CreateCase {
  const char* name;
  HINSTANCE instance;
  DWORD version;
  const IID* interfaceId;
  bool aggregate;
  HRESULT expected;
};

void PrintTo(const CreateCase& c, std::ostream* out) { *out << c.name; }

class DirectInput8CreateTest : public ::testing::TestWithParam<CreateCase> {};

TEST_P(DirectInput8CreateTest, ResultAndObject) {
  const CreateCase& c = GetParam();
  // 0x10 is no real object; only its being non-null matters. The case works because creation
  // refuses an outer object without calling through it.
  IUnknown* outer = c.aggregate ? reinterpret_cast<IUnknown*>(0x10) : nullptr;
  void* object = reinterpret_cast<void*>(0x1);  // must be overwritten either way
  EXPECT_EQ(DirectInput8Create(c.instance, c.version, *c.interfaceId, &object, outer), c.expected);
  if (c.expected == DI_OK) {
    ASSERT_NE(object, nullptr);
    // A result of 0 shows that creation handed out exactly one reference. The cast fits because
    // the one case that succeeds asks for IDirectInput8W.
    EXPECT_EQ(static_cast<IDirectInput8W*>(object)->Release(), 0u);
  } else {
    EXPECT_EQ(object, nullptr);
  }
  // Checked after refusals too, so an object built and then abandoned on an error path is caught.
  EXPECT_EQ(dinput::liveDirectInputObjects(), 0);
}

// Each failing row differs from "valid" in a single argument, which ties the expected code to that
// argument. For the version, 0x0800 passes while 0x0700 and 0x0900 give two different errors. The
// names become test name suffixes, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Arguments, DirectInput8CreateTest,
    ::testing::Values(CreateCase{"valid", fakeInstance, 0x0800, &IID_IDirectInput8W, false, DI_OK},
                      CreateCase{"older_version", fakeInstance, 0x0700, &IID_IDirectInput8W, false,
                                 DIERR_OLDDIRECTINPUTVERSION},
                      CreateCase{"newer_version", fakeInstance, 0x0900, &IID_IDirectInput8W, false,
                                 DIERR_BETADIRECTINPUTVERSION},
                      CreateCase{"device_interface", fakeInstance, 0x0800, &IID_IDirectInputDevice8W, false,
                                 DIERR_NOINTERFACE},
                      CreateCase{"no_instance", nullptr, 0x0800, &IID_IDirectInput8W, false, DIERR_INVALIDPARAM},
                      CreateCase{"aggregation", fakeInstance, 0x0800, &IID_IDirectInput8W, true,
                                 DIERR_NOAGGREGATION}),
    [](const auto& info) { return std::string(info.param.name); });

// With no output pointer there is nothing to set to null, so the result code is all that can be
// checked.
TEST(DirectInput8Create, NullOutputIsRefused) {
  EXPECT_EQ(DirectInput8Create(fakeInstance, 0x0800, IID_IDirectInput8W, nullptr, nullptr), DIERR_INVALIDPARAM);
}

using CreateDeviceTest = DeviceFixture;

TEST_F(CreateDeviceTest, KeyboardAndMouseExistOtherDevicesDoNot) {
  EXPECT_EQ(directInput->GetDeviceStatus(GUID_SysKeyboard), DI_OK);
  EXPECT_EQ(directInput->GetDeviceStatus(GUID_SysMouse), DI_OK);
  // An interface id serves here as a well-formed GUID that names no device.
  EXPECT_EQ(directInput->GetDeviceStatus(IID_IDirectInput8W), DIERR_DEVICENOTREG);

  // Starts non-null so that the null found after the refusal must have been written by
  // CreateDevice.
  IDirectInputDevice8W* other = reinterpret_cast<IDirectInputDevice8W*>(0x1);
  EXPECT_EQ(directInput->CreateDevice(IID_IDirectInput8W, &other, nullptr), DIERR_DEVICENOTREG);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(directInput->CreateDevice(GUID_SysMouse, &other, reinterpret_cast<IUnknown*>(0x10)),
            DIERR_NOAGGREGATION);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(directInput->CreateDevice(GUID_SysMouse, nullptr, nullptr), DIERR_INVALIDPARAM);
  EXPECT_EQ(dinput::liveDevices(), 0);
}

TEST_F(CreateDeviceTest, DevicesAreCountedAndOutliveTheirDirectInputObject) {
  IDirectInputDevice8W* keyboard = nullptr;
  IDirectInputDevice8W* mouse = nullptr;
  ASSERT_EQ(directInput->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
  ASSERT_EQ(directInput->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
  EXPECT_EQ(dinput::liveDevices(), 2);

  // The count reaches 0 with two devices alive, so devices add nothing to the count of the object
  // that made them.
  EXPECT_EQ(directInput->Release(), 0u);
  // The pointer belongs to the fixture, and clearing it keeps the released object from being used
  // again.
  directInput = nullptr;
  EXPECT_EQ(dinput::liveDirectInputObjects(), 0);
  EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);

  // The count goes from 1 to 2 here, so the next two releases return 1 and then 0.
  keyboard->AddRef();
  EXPECT_EQ(keyboard->Release(), 1u);
  EXPECT_EQ(keyboard->Release(), 0u);
  EXPECT_EQ(mouse->Release(), 0u);
  EXPECT_EQ(dinput::liveDevices(), 0);
}

TEST_F(CreateDeviceTest, QueryInterfaceKnowsOnlyItsOwnInterfaces) {
  IDirectInputDevice8W* keyboard = nullptr;
  ASSERT_EQ(directInput->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
  void* same = nullptr;
  EXPECT_EQ(keyboard->QueryInterface(IID_IDirectInputDevice8W, &same), S_OK);
  EXPECT_EQ(same, keyboard);
  EXPECT_EQ(keyboard->QueryInterface(IID_IDirectInput8W, &same), E_NOINTERFACE);
  EXPECT_EQ(same, nullptr);
  // The successful query added a reference and the refused one did not: 2 references, then 1 after
  // this call.
  EXPECT_EQ(keyboard->Release(), 1u);
  EXPECT_EQ(keyboard->Release(), 0u);
}

TEST_F(CreateDeviceTest, FirstDeviceInstallsThePumpListenersAndTheLastRemovesThem) {
  EXPECT_EQ(fake::state().keyboardListener, nullptr);
  IDirectInputDevice8W* keyboard = nullptr;
  IDirectInputDevice8W* mouse = nullptr;
  ASSERT_EQ(directInput->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
  // A keyboard alone installs both listeners, so installation follows the number of devices and
  // not their kind.
  EXPECT_EQ(fake::state().keyboardListener, &dinput::keyboardListener);
  EXPECT_EQ(fake::state().mouseListener, &dinput::mouseListener);
  ASSERT_EQ(directInput->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
  keyboard->Release();
  // The keyboard is gone but the mouse is still alive, so the listeners have to stay until the
  // second release.
  EXPECT_NE(fake::state().mouseListener, nullptr);
  mouse->Release();
  EXPECT_EQ(fake::state().keyboardListener, nullptr);
  EXPECT_EQ(fake::state().mouseListener, nullptr);
}

}  // namespace
