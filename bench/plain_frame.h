// The frame's work as plain scalar loops on one thread, written as the formulas
// read; the check the fast hand-written reference must match bit for bit.
#pragma once

#include <vector>

#include "frame_work.h"

namespace bench {

struct PlainFrame {
  std::vector<float> state;    // kStateSize^2 texels x 4 channels, after kSteps steps
  std::vector<float> display;  // kDisplayWidth x kDisplayHeight texels x 4 channels
};

// kSteps steps of D = 0.9998 * (0.25 * (((S00 + S10) + S01) + S11)) from the
// seeded state, then the display resample with 8-bit weights,
// ((w00 T00 + w10 T10) + w01 T01) + w11 T11.
PlainFrame plainFrame(Seed seed);

}  // namespace bench
