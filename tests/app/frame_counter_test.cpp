/*
 * Exercises countFrame, which takes the previous count and the current tick and returns the next
 * count. A frame at most 1000 ms after windowStartTick only raises framesInWindow; a later one
 * publishes that number as framesPerSecond and opens a new window at its own tick. The table
 * checks single steps, while the last two tests feed each result into the next call.
 */
#include <gtest/gtest.h>

#include "app/frame_counter.h"

namespace {

struct RollCase {
  const char* name;
  uint32_t windowStart;
  uint32_t now;
  bool rolls;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in place of
// the raw bytes of the struct.
void PrintTo(const RollCase& c, std::ostream* out) { *out << c.name; }

class FrameWindowRoll : public testing::TestWithParam<RollCase> {};

TEST_P(FrameWindowRoll, RollsOnlyAfterStrictlyMoreThanOneSecond) {
  const RollCase& c = GetParam();
  // The order is framesPerSecond, windowStartTick, framesInWindow. 7 and 42 differ so that a
  // mix-up of the two counts shows.
  const FrameCount before = {7, c.windowStart, 42};
  const FrameCount after = countFrame(before, c.now);
  if (c.rolls) {
    EXPECT_EQ(after.framesPerSecond, 42) << "the finished window's count";
    EXPECT_EQ(after.windowStartTick, c.now);
    EXPECT_EQ(after.framesInWindow, 1) << "the rolling frame counts in the new window";
  } else {
    EXPECT_EQ(after.framesPerSecond, 7);
    EXPECT_EQ(after.windowStartTick, c.windowStart);
    EXPECT_EQ(after.framesInWindow, 43);
  }
}

// Across the wrap, 0x2E8 - 0xFFFFFF00 is 1000 in unsigned arithmetic, which does not roll, and
// 0x2E9 gives 1001, which does. In the signed cases the differences are 768 and 1001.
INSTANTIATE_TEST_SUITE_P(
    AppWindow, FrameWindowRoll,
    testing::Values(RollCase{"Within", 5000, 5999, false}, RollCase{"ExactlyOneSecond", 5000, 6000, false},
                    RollCase{"JustOver", 5000, 6001, true}, RollCase{"LongPause", 5000, 900000, true},
                    // Around the 32-bit wrap of the tick count.
                    RollCase{"AcrossWrapWithin", 0xFFFFFF00u, 0x000002E8u, false},
                    RollCase{"AcrossWrapOver", 0xFFFFFF00u, 0x000002E9u, true},
                    // Where window start + 1000 overflows a signed 32-bit value.
                    RollCase{"SignedOverflowWithin", 0x7FFFFE00u, 0x80000100u, false},
                    RollCase{"SignedOverflowOver", 0x7FFFFE00u, 0x800001E9u, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameCounter, FramesPerSecondIsZeroUntilTheFirstWindowCompletes) {
  FrameCount count = {0, 10000, 0};
  // Both ends are included, which makes 101 calls. The last one, exactly 1000 ms after the start,
  // still belongs to the first window.
  for (uint32_t now = 10000; now <= 11000; now += 10) {
    count = countFrame(count, now);
    ASSERT_EQ(count.framesPerSecond, 0) << "at " << now;
  }
  EXPECT_EQ(count.framesInWindow, 101);
  count = countFrame(count, 11001);
  EXPECT_EQ(count.framesPerSecond, 101);
  EXPECT_EQ(count.framesInWindow, 1);
}

TEST(FrameCounter, SlowStartUpClosesTheFirstWindowWithZero) {
  // The first window began at static initialisation; start-up took 2.5 s.
  FrameCount count = {0, 1000, 0};
  // 3500 - 1000 = 2500 ms closes a window that held no frames. The next call comes 900 ms after
  // 3500 and stays inside the new one.
  count = countFrame(count, 3500);
  EXPECT_EQ(count.framesPerSecond, 0);
  EXPECT_EQ(count.framesInWindow, 1);
  count = countFrame(count, 4400);
  EXPECT_EQ(count.framesPerSecond, 0) << "stays 0 during the first second of frames";
}

}  // namespace
