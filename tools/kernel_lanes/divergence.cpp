// A fixed point over the plan's steps: values and blocks start uniform and
// become varying or divergent only, until nothing changes.  The rules follow
// what the emitter does with masks:
//  - a value is varying when an operand is, when it is threadIdx.x, or it is a
//    fetch (one per lane);
//  - a block is reached together when each edge into it leaves a block reached
//    together by a uniform branch; a loop's header always is (relative to the
//    loop); a block the loop's lanes leave into is when every loop left is
//    uniform and was entered from a block reached together;
//  - a phi is varying when an input is, or its block is not reached together
//    (lanes may come along different edges; at a loop's exit, in different
//    iterations); a header's phi only when an input is (every lane comes along
//    the same edge, in the same iteration);
//  - a loop is uniform when its latch's back edge and each of its exits are
//    taken by all of its lanes or none, in every iteration.
#include "divergence.h"

#include <llvm/IR/CFG.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace kernel_lanes {

bool loadsThreadX(const LoadInst& load, const DataLayout& layout) {
  APInt offset(layout.getIndexTypeSizeInBits(load.getPointerOperandType()), 0);
  const Value* base = load.getPointerOperand()->stripAndAccumulateConstantOffsets(layout, offset, true);
  auto* g = dyn_cast<GlobalVariable>(base);
  return g && g->getName() == "threadIdx" && offset.isZero();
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
  Analysis(const LanePlan& plan, Function& kernel) : plan(plan), K(kernel), layout(kernel.getParent()->getDataLayout()) {
    collect(plan.top);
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
  Divergence d;
  std::set<const BasicBlock*> reachable;
  bool changed = false;

  void collect(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      if (s.block) reachable.insert(s.block);
      else collect(plan.body.at(s.loop));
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
    if (b == &K.getEntryBlock() || plan.loops.isLoopHeader(b)) return true;
    const Loop* exited = loopExitedInto(plan, b);
    if (!exited) return edgesUniform(b);
    for (const Loop* l = exited; l && !l->contains(b); l = l->getParentLoop())
      if (!leftTogether(l)) return false;
    return true;
  }

  bool varyingInstruction(const Instruction& I) {
    if (auto* phi = dyn_cast<PHINode>(&I)) {
      if (!plan.loops.isLoopHeader(phi->getParent()) && !d.reachedTogether(phi->getParent())) return true;
      for (unsigned i = 0; i < phi->getNumIncomingValues(); ++i)
        if (reachable.count(phi->getIncomingBlock(i)) && d.isVarying(phi->getIncomingValue(i))) return true;
      return false;
    }
    if (auto* load = dyn_cast<LoadInst>(&I); load && loadsThreadX(*load, layout)) return true;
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
      if (!reachedTogether(s.block)) markDivergent(s.block);
      for (const Instruction& I : *s.block)
        if (!I.getType()->isVoidTy() && varyingInstruction(I)) markVarying(&I);
    }
  }
};

}  // namespace

Divergence analyseDivergence(const LanePlan& plan, Function& kernel) { return Analysis(plan, kernel).run(); }

}  // namespace kernel_lanes
