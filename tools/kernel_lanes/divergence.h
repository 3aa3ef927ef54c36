// Which values of a kernel differ between the lanes of a group, which blocks
// every lane of their region reaches together, and which loops every lane runs
// for the same iterations.  Decided before any code is emitted, because a
// loop's header phis are built before the values they carry around it.
#pragma once

#include <map>
#include <set>

#include "lane_plan.h"

namespace llvm {
class DataLayout;
class LoadInst;
}

namespace kernel_lanes {

struct Divergence {
  // Values that may differ between lanes (the rest are kept scalar).
  std::set<const llvm::Value*> varying;
  // Blocks the lanes reach all together or not at all, relative to the region
  // they are in (a loop's header is reached by every lane still in the loop):
  // only uniform branches lead to them.
  std::set<const llvm::BasicBlock*> divergent;
  // Blocks the lanes may reach along different edges (or, leaving a loop, in
  // different iterations): their phis are varying.
  std::set<const llvm::BasicBlock*> mixedJoins;
  // Where lanes split by varying branches come together again: every lane that
  // reaches the dominating block reaches this one in the same iteration of its
  // region, so it has that block's mask.
  std::map<const llvm::BasicBlock*, const llvm::BasicBlock*> reconverges;
  // Loops whose lanes leave all at once, by the same exit: they stay scalar
  // control flow.  The others run until their last lane has left.
  std::set<const llvm::Loop*> divergentLoops;

  bool isVarying(const llvm::Value* v) const { return varying.count(v) != 0; }
  bool reachedTogether(const llvm::BasicBlock* b) const { return divergent.count(b) == 0; }
  bool joinedTogether(const llvm::BasicBlock* b) const { return mixedJoins.count(b) == 0; }
  // The block whose mask b has, or null.
  const llvm::BasicBlock* reconvergesWith(const llvm::BasicBlock* b) const {
    auto it = reconverges.find(b);
    return it == reconverges.end() ? nullptr : it->second;
  }
  bool uniformLoop(const llvm::Loop* l) const { return divergentLoops.count(l) == 0; }
};

// acrossBlocks: the lanes of a group may lie in consecutive blocks of a row, so
// blockIdx.x differs between them too.
Divergence analyseDivergence(const LanePlan& plan, llvm::Function& kernel, bool acrossBlocks);

// A load of threadIdx.x (or, across blocks, blockIdx.x): the values that differ
// between lanes by themselves.
bool loadsLaneCoordinate(const llvm::LoadInst& load, const llvm::DataLayout& layout, bool acrossBlocks);

// The innermost loop that a block entered from loops is an exit of, or null:
// a block whose predecessors lie in a loop it is not in.
const llvm::Loop* loopExitedInto(const LanePlan& plan, const llvm::BasicBlock* b);

}  // namespace kernel_lanes
