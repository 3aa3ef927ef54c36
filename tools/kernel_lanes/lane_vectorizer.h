// The lane vectoriser: turns one kernel (a function run once per thread) into a
// function that runs a lane group of N consecutive threadIdx.x values at once.
#pragma once

#include <string>

namespace llvm {
class Function;
}

namespace kernel_lanes {

struct LaneResult {
  llvm::Function* function = nullptr;  // null when refused
  std::string refusal;                 // why the kernel stays a scalar loop
};

// Builds `name` in the kernel's module: void name(const cudaLaneGroup* group,
// the kernel's parameters...).  registerLanes is how many 32-bit lanes one
// vector register of the target holds (4 SSE2, 8 AVX2, 16 AVX-512): interleaved
// stores go that many lanes at a time.  acrossBlocks: a group's lanes are
// consecutive threads of a row of consecutive blocks (cudaLaneGroup's
// rowThreads), not of one block.  The kernel keeps its meaning; its loops are
// put in the form the lane compiler reads (lane_plan.h).
LaneResult vectorizeKernel(llvm::Function& kernel, unsigned lanes, unsigned registerLanes, bool acrossBlocks,
                           const std::string& name);

}  // namespace kernel_lanes
