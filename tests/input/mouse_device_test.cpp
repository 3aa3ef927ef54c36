// MouseDevice: draining the buffer, overflow, background, failures and log lines.
#include <gtest/gtest.h>

#include "input_fixture.h"
#include "mouse_device.h"

namespace {

class MouseDeviceTest : public InputFixture {
 protected:
  // The mouse is released before the base class clears the window and instance.
  void TearDown() override {
    mouse.release();
    InputFixture::TearDown();
  }
  // What a poll would read now, read the way poll reads it.
  DWORD pendingRecords(HRESULT* result = nullptr) {
    DIDEVICEOBJECTDATA records[MouseDevice::bufferedEvents];
    // The count goes in as the number of records that fit and comes back as the number read.
    // Reading takes the records out of the buffer, so a second call shows only what is left.
    DWORD count = MouseDevice::bufferedEvents;
    HRESULT read = mouse.read(sizeof(records), records, &count);
    if (result) *result = read;
    return count;
  }
  MouseDevice mouse;
};

TEST_F(MouseDeviceTest, InitComesOnlineWithABufferOfSixteen) {
  ASSERT_TRUE(mouse.init());
  EXPECT_NE(mouse.notifyEvent, nullptr);
  EXPECT_EQ(newLog(), "\nDIMouse - mouse online");
  DIPROPDWORD size{};
  // DirectInput checks both sizes in the header. Object 0 with DIPH_DEVICE addresses the whole
  // device and not a single axis or button.
  size.diph = {sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
  ASSERT_EQ(mouse.device->GetProperty(DIPROP_BUFFERSIZE, &size.diph), DI_OK);
  EXPECT_EQ(size.dwData, 16u);
}

TEST_F(MouseDeviceTest, InputSignalsTheNotificationEvent) {
  ASSERT_TRUE(mouse.init());
  fake::motion(1, 0);
  // One motion along a single axis gives one signal, and it must carry the handle that the device
  // stores.
  ASSERT_EQ(fake::state().signals.size(), 1u);
  EXPECT_EQ(fake::state().signals[0], mouse.notifyEvent);
}

TEST_F(MouseDeviceTest, APollWithoutEventsSucceedsSilently) {
  ASSERT_TRUE(mouse.init());
  newLog();
  EXPECT_TRUE(mouse.poll());
  EXPECT_EQ(newLog(), "");
}

TEST_F(MouseDeviceTest, APollEmptiesTheBuffer) {
  ASSERT_TRUE(mouse.init());
  // Each motion changes both axes and so makes two records. The 20 exceed the buffer of 16, and a
  // single poll must still leave nothing behind.
  for (int i = 0; i < 10; ++i) fake::motion(1, 1);  // 20 records
  EXPECT_TRUE(mouse.poll());
  EXPECT_EQ(pendingRecords(), 0u);
}

TEST_F(MouseDeviceTest, MoreThanSixteenEventsDeliverSixteenAndSucceed) {
  ASSERT_TRUE(mouse.init());
  newLog();
  // These motions change only x, so 40 motions make 40 records for 16 places.
  for (int i = 0; i < 40; ++i) fake::motion(i + 1, 0);
  // Starting from a failure code shows that the success comes from the read itself.
  HRESULT result = E_FAIL;
  EXPECT_EQ(pendingRecords(&result), 16u);
  EXPECT_EQ(result, S_OK);  // the overflow is a success
  EXPECT_EQ(pendingRecords(), 0u);  // the rest are lost

  // The same overflow goes through poll this time, which must also succeed, empty the buffer and
  // log nothing.
  for (int i = 0; i < 40; ++i) fake::motion(i + 1, 0);
  EXPECT_TRUE(mouse.poll());
  EXPECT_EQ(pendingRecords(), 0u);
  EXPECT_EQ(newLog(), "");
}

TEST_F(MouseDeviceTest, ACountLargerThanTheBufferIsLimitedToIt) {
  ASSERT_TRUE(mouse.init());
  for (int i = 0; i < 16; ++i) fake::motion(1, 0);
  DIDEVICEOBJECTDATA records[4];
  // The byte size passed to read allows only four records, so the count must be cut from 16 to 4;
  // otherwise the read would write past the array.
  DWORD count = 16;  // more than the buffer passed holds
  EXPECT_EQ(mouse.read(sizeof(records), records, &count), S_OK);
  EXPECT_EQ(count, 4u);
}

TEST_F(MouseDeviceTest, InTheBackgroundPollsSucceedWithNoEvents) {
  ASSERT_TRUE(mouse.init());
  newLog();
  fake::motion(1, 0);
  fake::loseFocus();
  fake::motion(2, 0);
  HRESULT result = E_FAIL;
  // The motion made before focus was lost is not delivered either, and an empty background read
  // still counts as success.
  EXPECT_EQ(pendingRecords(&result), 0u);
  EXPECT_EQ(result, S_OK);
  EXPECT_TRUE(mouse.poll());
  EXPECT_EQ(newLog(), "");

  fake::gainFocus();
  // The motion sent while another window had focus must not turn up later; only input after the
  // device is acquired again is reported.
  EXPECT_EQ(pendingRecords(), 0u);  // re-acquired, nothing yet
  fake::motion(3, 0);
  EXPECT_EQ(pendingRecords(), 1u);
}

TEST_F(MouseDeviceTest, WithoutAMouseEveryPollFailsAndLogs) {
  // With no instance DirectInput cannot be created, so there is no device, and each poll returns
  // false and logs one line.
  setInputHost(nullptr, fake::window);
  EXPECT_FALSE(mouse.init());
  EXPECT_FALSE(mouse.poll());
  EXPECT_FALSE(mouse.poll());
  EXPECT_EQ(newLog(), "\nDInput - DirectInput8Create failed\nDIMouse - GetData failed\nDIMouse - GetData failed");
}

TEST_F(MouseDeviceTest, ReleaseClosesTheNotificationEvent) {
  ASSERT_TRUE(mouse.init());
  mouse.release();
  // Release clears the handle after closing the event, so a second release has nothing to close
  // again.
  EXPECT_EQ(mouse.notifyEvent, nullptr);
  EXPECT_EQ(mouse.device, nullptr);
  mouse.release();  // a second release finds nothing to do
}

}  // namespace
