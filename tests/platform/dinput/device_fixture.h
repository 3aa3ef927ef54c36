// A DirectInput object and one device set up as the program sets it up
// (its own data format, non-exclusive foreground level for the fake window),
// over the fake window system.
#pragma once

#include <gtest/gtest.h>

#include <dinput.h>

#include "fake_window_system.h"

inline HINSTANCE const fakeInstance = reinterpret_cast<HINSTANCE>(0x400000);

class DeviceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DirectInput8Create(fakeInstance, DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                 reinterpret_cast<void**>(&directInput), nullptr),
              DI_OK);
  }
  void TearDown() override {
    if (device) device->Release();
    if (directInput) directInput->Release();
  }

  // A device of the given kind with its format and cooperative level set.
  IDirectInputDevice8W* createDevice(REFGUID kind, LPCDIDATAFORMAT format) {
    IDirectInputDevice8W* created = nullptr;
    EXPECT_EQ(directInput->CreateDevice(kind, &created, nullptr), DI_OK);
    EXPECT_EQ(created->SetDataFormat(format), DI_OK);
    EXPECT_EQ(created->SetCooperativeLevel(fake::window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    return created;
  }

  static HRESULT setBufferSize(IDirectInputDevice8W* target, DWORD records) {
    DIPROPDWORD property{};
    property.diph = {sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
    property.dwData = records;
    return target->SetProperty(DIPROP_BUFFERSIZE, &property.diph);
  }

  fake::Installed windowSystem;
  IDirectInput8W* directInput = nullptr;
  IDirectInputDevice8W* device = nullptr;  // released by TearDown
};
