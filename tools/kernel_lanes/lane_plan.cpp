/*
 * Decides the order in which a kernel's blocks are emitted. planKernel first normalises the loops,
 * which can add blocks, and only then calls orderRegion on the whole function. orderRegion walks
 * depth first, treats an inner loop as one step whose successors are its exit blocks, and recurses
 * to order that loop's own blocks.
 */
#include "lane_plan.h"

#include <set>

#include <llvm/IR/CFG.h>
#include <llvm/Transforms/Utils/LoopSimplify.h>
#include <llvm/Transforms/Utils/LoopUtils.h>

#include "refusal.h"

using namespace llvm;

namespace kernel_lanes {
namespace {

// The step of `region` that block b belongs to, or none when b lies outside it.
bool stepOf(const LoopInfo& loops, Loop* region, BasicBlock* b, Step& step) {
  if (region && !region->contains(b)) return false;
  Loop* l = loops.getLoopFor(b);
  if (l == region) {
    step = {b, nullptr};
    return true;
  }
  while (l->getParentLoop() != region) l = l->getParentLoop();
  step = {nullptr, l};
  return true;
}

// The address identifies a step, as a step holds either a block or a loop.
const void* keyOf(const Step& s) { return s.block ? static_cast<const void*>(s.block) : s.loop; }

void checkLoopForm(const LoopInfo& loops, Loop& l) {
  if (!l.getLoopPreheader() || !l.getLoopLatch() || !l.hasDedicatedExits() ||
      loops.getLoopFor(l.getLoopLatch()) != &l)
    refuse("it has a loop that cannot be given one entry block, one latch and exits of its own");
}

// Reverse post-order of a region's steps over its forward edges (the edges to
// its header are its loop's back edges; edges leaving the region are its exits).
std::vector<Step> orderRegion(LanePlan& plan, Loop* region, BasicBlock* head) {
  std::vector<Step> postOrder;
  std::set<const void*> open, done;
  struct Frame {
    Step step;
    SmallVector<BasicBlock*, 8> successors;
    size_t next = 0;
  };
  auto frameOf = [&](const Step& s) {
    Frame f{s, {}, 0};
    if (s.block) {
      for (BasicBlock* succ : successors(s.block)) f.successors.push_back(succ);
    } else {
      checkLoopForm(plan.loops, *s.loop);
      s.loop->getUniqueExitBlocks(f.successors);
    }
    return f;
  };
  std::vector<Frame> stack;
  stack.push_back(frameOf({head, nullptr}));
  open.insert(head);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.successors.size()) {
      open.erase(keyOf(f.step));
      done.insert(keyOf(f.step));
      postOrder.push_back(f.step);
      stack.pop_back();
      continue;
    }
    BasicBlock* succ = f.successors[f.next++];
    Step s;
    // Edges to the region's head or out of the region put no order on its steps, so they are
    // dropped.
    if ((region && succ == head) || !stepOf(plan.loops, region, succ, s)) continue;
    const void* key = keyOf(s);
    // An open step is still on the stack, so this edge closes a cycle that avoids the region's
    // head. With A to B, A to C and B and C branching to each other, the walk A, B, C meets B
    // again.
    if (open.count(key))
      refuse("it has a cycle that can be entered at more than one block, which is not a loop the lane compiler can run");
    if (done.count(key)) continue;
    open.insert(key);
    stack.push_back(frameOf(s));
  }
  std::vector<Step> order(postOrder.rbegin(), postOrder.rend());
  for (const Step& s : order)
    if (s.loop) plan.body[s.loop] = orderRegion(plan, s.loop, s.loop->getHeader());
  return order;
}

}  // namespace

void planKernel(Function& kernel, LanePlan& plan) {
  plan.dominators.recalculate(kernel);
  plan.loops.analyze(plan.dominators);
  // Copied first, because simplifyLoop may change the loop list while it is being walked.
  std::vector<Loop*> outermost(plan.loops.begin(), plan.loops.end());
  for (Loop* l : outermost) simplifyLoop(l, &plan.dominators, &plan.loops, nullptr, nullptr, nullptr, false);
  // Runs after simplification, so the phis it adds go into exit blocks that belong to one loop.
  for (Loop* l : plan.loops) formLCSSARecursively(*l, plan.dominators, &plan.loops, nullptr);
  plan.top = orderRegion(plan, nullptr, &kernel.getEntryBlock());
}

}  // namespace kernel_lanes
