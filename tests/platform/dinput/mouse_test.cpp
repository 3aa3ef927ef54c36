// The mouse: SDL motion, buttons and the wheel as buffered records, buffer
// limits and overflow, the record layouts, notification, and the immediate state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <dinput.h>

#include "device_fixture.h"

namespace {

// Follows mouse input from SDL events to the two ways a program can read it. SetUp makes a mouse
// with a notification event and room for 16 records and acquires it; the fake window system then
// feeds it motion, buttons and wheel turns. Buffered tests fetch records through read(), which
// leaves the result code in lastResult, while others call the device directly to control sizes and
// pointers. Further mice made within a test have their own buffer and acquisition.
HANDLE const notifyEvent = reinterpret_cast<HANDLE>(0xE7E7);

class MouseTest : public DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    device = createDevice(GUID_SysMouse, &c_dfDIMouse);
    // The notification and the buffer size are set before Acquire, as DirectInput refuses to
    // change them on an acquired device.
    ASSERT_EQ(device->SetEventNotification(notifyEvent), DI_OK);
    ASSERT_EQ(setBufferSize(device, 16), DI_OK);
    ASSERT_EQ(device->Acquire(), DI_OK);
  }

  // Reads up to wanted records; result in lastResult.
  std::vector<DIDEVICEOBJECTDATA> read(DWORD wanted = 16, DWORD flags = 0) {
    std::vector<DIDEVICEOBJECTDATA> records(wanted);
    // GetDeviceData takes the capacity in count and returns the number delivered in it, so the
    // vector is cut to that number afterwards. The refused read in the flush test expects an empty
    // vector, so count has to come back as 0 there as well.
    DWORD count = wanted;
    lastResult = device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), records.data(), &count, flags);
    records.resize(count);
    return records;
  }

  // Starts as a failure, so a check made before any read cannot pass by accident.
  HRESULT lastResult = E_FAIL;
};

TEST_F(MouseTest, UnbufferedDeviceRefusesBufferedReads) {
  IDirectInputDevice8W* unbuffered = createDevice(GUID_SysMouse, &c_dfDIMouse);
  ASSERT_EQ(unbuffered->Acquire(), DI_OK);
  DIDEVICEOBJECTDATA record;
  DWORD count = 1;
  EXPECT_EQ(unbuffered->GetDeviceData(sizeof(record), &record, &count, 0), DIERR_NOTBUFFERED);
  // Shows that the refusal also resets the caller's count, which went in as 1.
  EXPECT_EQ(count, 0u);
  unbuffered->Release();
}

TEST_F(MouseTest, NoInputReadsNothingSuccessfully) {
  EXPECT_TRUE(read().empty());
  EXPECT_EQ(lastResult, DI_OK);
}

TEST_F(MouseTest, EventsBecomeRecordsOldestFirst) {
  fake::state().tick = 5000;
  fake::motion(3, -2);
  fake::state().tick = 5007;
  fake::button(SDL_BUTTON_LEFT, true);
  fake::button(SDL_BUTTON_RIGHT, true);
  // A release without an earlier press still gives a record, with data 0.
  fake::button(SDL_BUTTON_MIDDLE, false);
  fake::button(SDL_BUTTON_X1, true);
  fake::wheel(1);
  fake::wheel(2, /*flipped=*/true);
  fake::motion(0, 4);

  struct Expected {
    DWORD offset;
    DWORD data;
  };
  // One motion gives a record per axis that moved: (3, -2) gives two, (0, 4) only Y. A wheel notch
  // counts 120, so two flipped notches become -240. Negative values are cast because dwData is
  // unsigned and carries the same bits.
  const Expected expected[] = {
      {DIMOFS_X, 3},          {DIMOFS_Y, static_cast<DWORD>(-2)}, {DIMOFS_BUTTON0, 0x80},
      {DIMOFS_BUTTON1, 0x80}, {DIMOFS_BUTTON2, 0},                {DIMOFS_BUTTON3, 0x80},
      {DIMOFS_Z, 120},        {DIMOFS_Z, static_cast<DWORD>(-240)}, {DIMOFS_Y, 4},
  };
  auto records = read();
  EXPECT_EQ(lastResult, DI_OK);
  ASSERT_EQ(records.size(), std::size(expected));
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].dwOfs, expected[i].offset);
    EXPECT_EQ(records[i].dwData, expected[i].data);
  }
  EXPECT_EQ(records[0].dwTimeStamp, 5000u);
  // Record 2 is the left button, the first event after the tick moved to 5007.
  EXPECT_EQ(records[2].dwTimeStamp, 5007u);
  // Both axes of one motion are one event; later events count up.
  EXPECT_EQ(records[0].dwSequence, records[1].dwSequence);
  // Starting at 2 compares the first button with the motion before it and skips the pair that
  // shares a number.
  for (size_t i = 2; i < records.size(); ++i) EXPECT_GT(records[i].dwSequence, records[i - 1].dwSequence);
  EXPECT_TRUE(read().empty());
}

TEST_F(MouseTest, ButtonsWithoutAnObjectAreIgnored) {
  // The mouse format has four buttons, so the fifth has no offset to report. A wheel or motion
  // event of zero changes nothing and must not wake the program either.
  fake::button(SDL_BUTTON_X2, true);
  fake::wheel(0);
  fake::motion(0, 0);
  EXPECT_TRUE(read().empty());
  EXPECT_TRUE(fake::state().signals.empty());
}

TEST_F(MouseTest, ReadsDeliverAtMostTheRequestedCount) {
  for (int i = 1; i <= 5; ++i) fake::motion(i, 0);
  // Takes the motions 1 and 2 and leaves 3, 4 and 5 in the buffer for the next read.
  auto first = read(2);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1].dwData, 2u);
  auto rest = read(16);
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(rest[0].dwData, 3u);
}

TEST_F(MouseTest, InputBeyondTheBufferIsDroppedAndReportedOnce) {
  // 20 motions meet a buffer of 16, so 17 to 20 are lost.
  for (int i = 1; i <= 20; ++i) fake::motion(i, 0);
  auto records = read();
  EXPECT_EQ(lastResult, DI_BUFFEROVERFLOW);
  // DI_BUFFEROVERFLOW is a success code, so callers that test only for failure still get their
  // records.
  EXPECT_TRUE(SUCCEEDED(lastResult));
  ASSERT_EQ(records.size(), 16u);
  EXPECT_EQ(records.front().dwData, 1u);  // the oldest are kept
  EXPECT_EQ(records.back().dwData, 16u);
  EXPECT_TRUE(read().empty());
  // The first read cleared the overflow, so the next one reports plain success.
  EXPECT_EQ(lastResult, DI_OK);
}

TEST_F(MouseTest, PeekLeavesRecordsAndNullBufferFlushes) {
  fake::motion(1, 0);
  fake::motion(2, 0);
  EXPECT_EQ(read(16, DIGDD_PEEK).size(), 2u);
  EXPECT_EQ(read(1, DIGDD_PEEK).size(), 1u);
  // A null buffer with this count discards whatever is waiting, and count comes back as the number
  // discarded, here 2.
  DWORD count = INFINITE;
  EXPECT_EQ(device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &count, 0), DI_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_TRUE(read().empty());
  // 0x8 is not a flag that GetDeviceData accepts, so the call is refused.
  EXPECT_EQ(read(16, 0x8).size(), 0u);
  EXPECT_EQ(lastResult, DIERR_INVALIDPARAM);
}

TEST_F(MouseTest, RecordSizeSelectsTheLayout) {
  fake::motion(9, 0);
  fake::motion(8, 0);
  // The DX3 record lacks the trailing uAppData field. If the longer layout were written here, the
  // second record would run into guard, and its data would not be found at records[1].
  struct Guarded {
    DIDEVICEOBJECTDATA_DX3 records[2];
    uint8_t guard[8];
  } out;
  std::memset(&out, 0xCD, sizeof(out));
  DWORD count = 2;
  ASSERT_EQ(device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA_DX3),
                                  reinterpret_cast<DIDEVICEOBJECTDATA*>(out.records), &count, 0),
            DI_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(out.records[1].dwData, 8u);
  for (uint8_t byte : out.guard) EXPECT_EQ(byte, 0xCD);

  DIDEVICEOBJECTDATA record;
  count = 1;
  // A size that matches neither layout is refused, even when it is only one byte off.
  EXPECT_EQ(device->GetDeviceData(sizeof(record) - 1, &record, &count, 0), DIERR_INVALIDPARAM);
  EXPECT_EQ(device->GetDeviceData(sizeof(record), &record, nullptr, 0), DIERR_INVALIDPARAM);
}

TEST_F(MouseTest, EachInputEventSignalsTheNotificationOnce) {
  fake::motion(1, 1);
  fake::button(SDL_BUTTON_LEFT, true);
  // The motion moved both axes and gives two records but one signal; the button adds the second.
  EXPECT_EQ(fake::state().signals, (std::vector<HANDLE>{notifyEvent, notifyEvent}));

  ASSERT_EQ(device->Unacquire(), DI_OK);
  fake::motion(1, 1);  // not acquired: no input, no signal
  EXPECT_EQ(fake::state().signals.size(), 2u);
}

TEST_F(MouseTest, AcquireStartsWithAnEmptyBuffer) {
  fake::motion(1, 0);
  ASSERT_EQ(device->Unacquire(), DI_OK);
  // One motion came before Unacquire and this one while unacquired; neither may appear after the
  // new Acquire.
  fake::motion(2, 0);
  ASSERT_EQ(device->Acquire(), DI_OK);
  EXPECT_TRUE(read().empty());
}

TEST_F(MouseTest, ImmediateStateSumsMotionSinceTheLastRead) {
  fake::motion(3, 1);
  fake::motion(4, -5);
  fake::wheel(-1);
  fake::button(SDL_BUTTON_RIGHT, true);
  DIMOUSESTATE state;
  ASSERT_EQ(device->GetDeviceState(sizeof(state), &state), DI_OK);
  // Motion adds up to 3 + 4 = 7 and 1 - 5 = -4, and one notch backwards is -120.
  EXPECT_EQ(state.lX, 7);
  EXPECT_EQ(state.lY, -4);
  EXPECT_EQ(state.lZ, -120);
  EXPECT_EQ(state.rgbButtons[0], 0);
  EXPECT_EQ(state.rgbButtons[1], 0x80);
  ASSERT_EQ(device->GetDeviceState(sizeof(state), &state), DI_OK);
  // Reading resets the axis sums, but a button stays down until its release arrives.
  EXPECT_EQ(state.lX, 0);
  EXPECT_EQ(state.rgbButtons[1], 0x80);
  EXPECT_EQ(device->GetDeviceState(sizeof(state) + 4, &state), DIERR_INVALIDPARAM);
}

TEST_F(MouseTest, EveryAcquiredMouseGetsEachEvent) {
  IDirectInputDevice8W* second = createDevice(GUID_SysMouse, &c_dfDIMouse);
  ASSERT_EQ(setBufferSize(second, 4), DI_OK);
  ASSERT_EQ(second->Acquire(), DI_OK);
  fake::motion(1, 0);
  DIDEVICEOBJECTDATA record;
  DWORD count = 1;
  EXPECT_EQ(second->GetDeviceData(sizeof(record), &record, &count, 0), DI_OK);
  EXPECT_EQ(count, 1u);
  // The second mouse has already been read, yet this one still has its record, so reading one
  // buffer does not drain another.
  EXPECT_EQ(read().size(), 1u);
  second->Release();
}

}  // namespace
