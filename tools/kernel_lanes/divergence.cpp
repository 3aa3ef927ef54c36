// A fixed point over the plan's steps: values and blocks start uniform and
// become varying or divergent only, until nothing changes.  The rules follow
// what the emitter does with masks:
//  - a value is varying when an operand is, when it is threadIdx.x (and
//    blockIdx.x, for groups across blocks), or it is a fetch (one per lane);
//  - the lanes join a block together when each edge into it leaves a block
//    reached together by a uniform branch; a loop's header always (relative to
//    the loop); a block the loop's lanes leave into when every loop left is
//    uniform and was entered from a block reached together;
//  - a block is reached together when they join it together, or when it
//    reconverges: every path through its region from its nearest dominator
//    there passes through it, and that dominator is reached together;
//  - a phi is varying when an input is, or the lanes do not join its block
//    together (they may come along different edges; at a loop's exit, in
//    different iterations); a header's phi only when an input is (every lane
//    comes along the same edge, in the same iteration);
//  - a loop is uniform when its latch's back edge and each of its exits are
//    taken by all of its lanes or none, in every iteration.
#include "divergence.h"

#include <llvm/IR/CFG.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace kernel_lanes {

bool loadsLaneCoordinate(const LoadInst& load, const DataLayout& layout, bool acrossBlocks) {
  APInt offset(layout.getIndexTypeSizeInBits(load.getPointerOperandType()), 0);
  const Value* base = load.getPointerOperand()->stripAndAccumulateConstantOffsets(layout, offset, true);
  auto* g = dyn_cast<GlobalVariable>(base);
  if (!g || !offset.isZero()) return false;
  return g->getName() == "threadIdx" || (acrossBlocks && g->getName() == "blockIdx");
}

const Loop* loopExitedInto(const LanePlan& plan, const BasicBlock* b) {
  for (const BasicBlock* pred : predecessors(b)) {
    const Loop* l = plan.loops.getLoopFor(pred);
    if (l && !l->contains(b)) return l;
  }
  return nullptr;
}

namespace {

class Analysis {
 public:
  Analysis(const LanePlan& plan, Function& kernel, bool acrossBlocks)
      : plan(plan), K(kernel), layout(kernel.getParent()->getDataLayout()), acrossBlocks(acrossBlocks) {
    collect(plan.top);
    findReconvergence(plan.top, nullptr);
  }

  Divergence run() {
    do {
      changed = false;
      walk(plan.top);
    } while (changed);
    return d;
  }

 private:
  const LanePlan& plan;
  Function& K;
  const DataLayout& layout;
  const bool acrossBlocks;
  Divergence d;
  std::set<const BasicBlock*> reachable;
  bool changed = false;

  void collect(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      if (s.block) reachable.insert(s.block);
      else collect(plan.body.at(s.loop));
    }
  }

  // The step of `region` (a block, or a loop's preheader standing for the
  // loop) that b is in; null outside the region.
  const BasicBlock* regionBlock(const Loop* region, const BasicBlock* b) {
    if (region && !region->contains(b)) return nullptr;
    const Loop* l = plan.loops.getLoopFor(b);
    if (l == region) return b;
    while (l->getParentLoop() != region) l = l->getParentLoop();
    return l->getLoopPreheader();
  }

  // Whether every path from `from` through the region (to a back edge, an
  // exit or a return) passes through `through`; a loop inside is followed to
  // its exits.
  bool alwaysPasses(const Loop* region, const BasicBlock* from, const BasicBlock* through) {
    std::set<const void*> seen;
    std::vector<const BasicBlock*> targets(succ_begin(from), succ_end(from));
    if (targets.empty()) return false;
    while (!targets.empty()) {
      const BasicBlock* t = targets.back();
      targets.pop_back();
      if (t == through) continue;
      if ((region && (t == region->getHeader() || !region->contains(t)))) return false;
      const Loop* inner = plan.loops.getLoopFor(t);
      if (inner != region) {
        while (inner->getParentLoop() != region) inner = inner->getParentLoop();
        if (!seen.insert(inner).second) continue;
        SmallVector<BasicBlock*, 4> exits;
        inner->getUniqueExitBlocks(exits);
        targets.insert(targets.end(), exits.begin(), exits.end());
        continue;
      }
      if (!seen.insert(t).second) continue;
      if (succ_empty(t)) return false;  // a return
      targets.insert(targets.end(), succ_begin(t), succ_end(t));
    }
    return true;
  }

  void findReconvergence(const std::vector<Step>& steps, const Loop* region) {
    for (const Step& s : steps) {
      if (s.loop) {
        findReconvergence(plan.body.at(s.loop), s.loop);
        continue;
      }
      const BasicBlock* b = s.block;
      if (b == &K.getEntryBlock() || (region && b == region->getHeader())) continue;
      const auto* node = plan.dominators.getNode(b);
      if (!node || !node->getIDom()) continue;
      const BasicBlock* dom = regionBlock(region, node->getIDom()->getBlock());
      if (dom && dom != b && alwaysPasses(region, dom, b)) d.reconverges[b] = dom;
    }
  }

  void markVarying(const Value* v) { changed |= d.varying.insert(v).second; }
  void markDivergent(const BasicBlock* b) { changed |= d.divergent.insert(b).second; }

  bool uniformEdge(const BasicBlock* from, const BasicBlock* to) {
    if (!d.reachedTogether(from)) return false;
    auto* br = dyn_cast<BranchInst>(from->getTerminator());
    if (!br) return false;
    return br->isUnconditional() || br->getSuccessor(0) == br->getSuccessor(1) || !d.isVarying(br->getCondition());
  }

  bool edgesUniform(const BasicBlock* b) {
    for (const BasicBlock* pred : predecessors(b))
      if (reachable.count(pred) && !uniformEdge(pred, b)) return false;
    return true;
  }

  // Whether the lanes of one iteration of `l` arrive at its exit block e all
  // together or not at all.
  bool arrivesTogether(const BasicBlock* e, const Loop* l) {
    const Loop* inner = loopExitedInto(plan, e);
    if (inner == l) return edgesUniform(e);
    while (inner->getParentLoop() != l) inner = inner->getParentLoop();
    return leftTogether(inner) && arrivesTogether(e, inner);
  }

  // A loop left by its lanes all at once, from a block reached together.
  bool leftTogether(const Loop* l) { return d.uniformLoop(l) && d.reachedTogether(l->getLoopPreheader()); }

  bool reachedTogether(const BasicBlock* b) {
    if (joinedTogether(b)) return true;
    const BasicBlock* dom = d.reconvergesWith(b);
    return dom && d.reachedTogether(dom);
  }

  bool joinedTogether(const BasicBlock* b) {
    if (b == &K.getEntryBlock() || plan.loops.isLoopHeader(b)) return true;
    const Loop* exited = loopExitedInto(plan, b);
    if (!exited) return edgesUniform(b);
    for (const Loop* l = exited; l && !l->contains(b); l = l->getParentLoop())
      if (!leftTogether(l)) return false;
    return true;
  }

  bool varyingInstruction(const Instruction& I) {
    if (auto* phi = dyn_cast<PHINode>(&I)) {
      if (!plan.loops.isLoopHeader(phi->getParent()) && !d.joinedTogether(phi->getParent())) return true;
      for (unsigned i = 0; i < phi->getNumIncomingValues(); ++i)
        if (reachable.count(phi->getIncomingBlock(i)) && d.isVarying(phi->getIncomingValue(i))) return true;
      return false;
    }
    if (auto* load = dyn_cast<LoadInst>(&I); load && loadsLaneCoordinate(*load, layout, acrossBlocks)) return true;
    if (auto* call = dyn_cast<CallInst>(&I))
      if (Function* f = call->getCalledFunction(); f && f->getName() == "cudaLaneTex2DFloat4") return true;
    for (const Value* op : I.operands())
      if (d.isVarying(op)) return true;
    return false;
  }

  void walk(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      if (s.loop) {
        walk(plan.body.at(s.loop));
        const Loop* l = s.loop;
        bool uniform = uniformEdge(l->getLoopLatch(), l->getHeader());
        SmallVector<BasicBlock*, 4> exits;
        l->getUniqueExitBlocks(exits);
        for (const BasicBlock* e : exits) uniform = uniform && arrivesTogether(e, l);
        if (!uniform) changed |= d.divergentLoops.insert(l).second;
        continue;
      }
      if (!joinedTogether(s.block)) changed |= d.mixedJoins.insert(s.block).second;
      if (!reachedTogether(s.block)) markDivergent(s.block);
      for (const Instruction& I : *s.block)
        if (!I.getType()->isVoidTy() && varyingInstruction(I)) markVarying(&I);
    }
  }
};

}  // namespace

Divergence analyseDivergence(const LanePlan& plan, Function& kernel, bool acrossBlocks) {
  return Analysis(plan, kernel, acrossBlocks).run();
}

}  // namespace kernel_lanes
