/*
 * Compares the tick counts with the boot-time clock and checks that they advance.
 */
#include <gtest/gtest.h>
#include <time.h>
#include <windows.h>

#include <thread>

namespace {

TEST(Win32Tick, CountsMillisecondsSinceBoot) {
  timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  const uint64_t expected = uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
  const ULONGLONG tick64 = GetTickCount64();
  // The clock was read first, so the tick can't be smaller; the margin of one second allows for
  // delays between the readings.
  EXPECT_GE(tick64, expected);
  EXPECT_LT(tick64 - expected, 1000u);
  EXPECT_EQ(DWORD(GetTickCount64()) - GetTickCount(), 0u) << "the 32-bit count is the low half";
}

TEST(Win32Tick, NeverGoesBackAndAdvancesWithTime) {
  DWORD previous = GetTickCount();
  const DWORD start = previous;
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const DWORD now = GetTickCount();
    // Unsigned subtraction survives the wrap of the 32-bit count: from 0xFFFFFFFF to 1 is 2, while
    // one step back gives 0xFFFFFFFF and fails.
    EXPECT_LT(DWORD(now - previous), 0x80000000u) << "went back";
    previous = now;
  }
  EXPECT_GE(DWORD(previous - start), 20u);
}

}  // namespace
