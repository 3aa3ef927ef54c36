// The order the lane compiler emits a kernel's blocks in.  Each natural loop is
// one step of the region around it and its own blocks are contiguous, header
// first; every region's steps are in topological order of its forward edges.
#pragma once

#include <map>
#include <vector>

#include <llvm/Analysis/LoopInfo.h>
#include <llvm/IR/Dominators.h>

namespace kernel_lanes {

struct Step {
  llvm::BasicBlock* block = nullptr;  // a block of the region itself, or
  llvm::Loop* loop = nullptr;         // a loop directly inside it
};

struct LanePlan {
  llvm::DominatorTree dominators;
  llvm::LoopInfo loops;
  std::vector<Step> top;                                // the function's region, the entry first
  std::map<const llvm::Loop*, std::vector<Step>> body;  // a loop's region, its header first
};

// Puts the kernel's loops into the form the lane compiler needs (one preheader,
// one latch, exit blocks entered only from the loop, values leaving a loop
// through phis in its exit blocks; the kernel's meaning is unchanged) and orders
// its blocks.  Refuses a cycle that is not a natural loop and a loop it cannot
// put in that form.
void planKernel(llvm::Function& kernel, LanePlan& plan);

}  // namespace kernel_lanes
