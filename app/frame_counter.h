// The frames-per-second rule of AppWindow::present, as a pure function.
#pragma once

#include <cstdint>

struct FrameCount {
  int32_t framesPerSecond;
  uint32_t windowStartTick;
  int32_t framesInWindow;
};

// Counts one presented frame at tick `now`.  When strictly more than 1000 ms
// have passed since the counting window began, the window rolls first: its
// count becomes framesPerSecond and a new window starts at `now`, so the frame
// that rolls a window is counted in the new one.  The elapsed time is an
// unsigned 32-bit difference, which stays right when the tick count wraps.
FrameCount countFrame(FrameCount count, uint32_t now);
