// The benchmark's hand-written reference: the frame's work (frame_work.h) as one
// would write it by hand for this CPU, so that the program's paths have a ratio
// that means the same on any machine.
//
// 128-bit lanes hold one float4 texel; two output rows are made in one sweep from
// the three source rows they read, each texel loaded once and carried over as the
// next texel's left neighbour.  Each member of a pinned team owns a static band of rows
// (the pages of which it touches first), walks it downwards on even steps and
// upwards on odd ones, so that the rows it wrote last, still in its cache, are
// the first it reads, and meets the others at a spin barrier after each step.
// The display resample writes with streaming stores.  Denormals are flushed
// while it steps, as in the program's shaders and kernels.  The results equal
// the plain loops (plain_frame.h) bit for bit while no value is subnormal.
#pragma once

#include <cstddef>
#include <vector>

#include "band_team.h"
#include "frame_work.h"

namespace bench {

struct ReferenceTimes {
  double stepsMs = 0;  // the kSteps filter steps
  double frameMs = 0;  // the steps and the display resample
};

class ReferenceFrame {
 public:
  // A team on these CPUs; the state seeded, each band by its owner.
  ReferenceFrame(const std::vector<int>& cpus, Seed seed);
  ~ReferenceFrame();
  ReferenceFrame(const ReferenceFrame&) = delete;
  ReferenceFrame& operator=(const ReferenceFrame&) = delete;

  // kSteps filter steps, then the display resample.
  ReferenceTimes runFrame();
  // kSteps filter steps alone; milliseconds.
  double runSteps();

  int threadCount() const { return team_.size(); }
  // The state after the last run (kSteps is even, so it is back in the first buffer)
  // and the display copy, 4 floats a texel, rows without padding.
  const float* state() const { return state_[0]; }
  const float* display() const { return display_; }

 private:
  void steps(int member);
  void resample(int member);

  BandTeam team_;
  float* state_[2] = {nullptr, nullptr};
  float* display_ = nullptr;
  void* memory_ = nullptr;
  size_t memoryBytes_ = 0;
  std::vector<int> columnIndex_;       // the display column's left texel
  std::vector<float> columnWeights_;   // its (1 - a, a, 1 - a, a)
};

}  // namespace bench
