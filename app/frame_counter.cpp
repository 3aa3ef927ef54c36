/*
 * The count is passed by value, so callers must store the returned fields.
 */
#include "app/frame_counter.h"

FrameCount countFrame(FrameCount count, uint32_t now) {
  if (now - count.windowStartTick > 1000u) {
    count.windowStartTick = now;
    count.framesPerSecond = count.framesInWindow;
    count.framesInWindow = 0;
  }
  count.framesInWindow += 1;
  return count;
}
