// Analysis of the entry function's control flow: blocks in structured order,
// loops and the values that leave them, terminators, edges and phi copies.
#include <algorithm>

#include "function_translator.h"

namespace gpu::spirv::analysis {

// ---------------------------------------------------------------------------
// Function layout

bool FunctionTranslator::layoutBlocks(size_t begin, size_t end) {
  // Works in three stages: the scan splits the instructions into blocks, the checks make sure each
  // recorded label names a block, and a depth-first walk gives the blocks the linear order from
  // which back edges and loop ranges are read.
  blocks_.clear();
  blockByLabel_.clear();
  for (size_t i = begin; i < end; ++i) {
    const Instruction& inst = m_.instructions[i];
    if (inst.opcode == spv::OpLabel) {
      if (!need(inst, 1)) return false;
      BlockInfo b;
      b.label = inst.operand(0);
      b.first = i + 1;
      blockByLabel_[b.label] = static_cast<uint32_t>(blocks_.size());
      blocks_.push_back(b);
      continue;
    }
    // Before the first label come only the function's header instructions; parameters are refused
    // there, the rest skipped.
    if (blocks_.empty()) {
      if (inst.opcode == spv::OpFunctionParameter) return fail("unsupported entry point with parameters");
      continue;
    }
    BlockInfo& b = blocks_.back();
    switch (inst.opcode) {
      case spv::OpSelectionMerge:
        if (!need(inst, 1)) return false;
        b.merge = inst.operand(0);
        break;
      case spv::OpLoopMerge:
        if (!need(inst, 2)) return false;
        b.merge = inst.operand(0);
        b.continueTarget = inst.operand(1);
        b.isLoopHeader = true;
        break;
      case spv::OpBranch:
        if (!need(inst, 1)) return false;
        b.successors = {inst.operand(0)};
        b.terminator = i;
        break;
      case spv::OpBranchConditional:
        if (!need(inst, 3)) return false;
        b.successors = {inst.operand(1), inst.operand(2)};
        b.terminator = i;
        break;
      case spv::OpSwitch:
        if (!need(inst, 2)) return false;
        b.successors = {inst.operand(1)};
        // Operand 0 is the selector, 1 the default label, then literal and label pairs. With six
        // operands the labels sit at 1, 3 and 5, so the default is successor 0.
        for (uint32_t k = 3; k < inst.operandCount(); k += 2) b.successors.push_back(inst.operand(k));
        b.terminator = i;
        break;
      case spv::OpKill: case spv::OpTerminateInvocation: case spv::OpReturn: case spv::OpReturnValue:
      case spv::OpUnreachable:
        b.terminator = i;
        break;
      default: break;
    }
  }
  if (blocks_.empty()) return fail("malformed SPIR-V: entry function without blocks");
  for (BlockInfo& b : blocks_) {
    // Zero can stand for "not set" because a terminator follows its block's label, so its index is
    // at least 1.
    if (b.terminator == 0) return fail("malformed SPIR-V: block without terminator");
    // Later lookups use blockByLabel_[label], which would insert an unknown label with index 0 and
    // so quietly lead to the entry block. These checks have to come before the walk.
    for (uint32_t s : b.successors)
      if (!blockByLabel_.count(s)) return fail("malformed SPIR-V: branch to an unknown block");
    if (b.merge != kNone && !blockByLabel_.count(b.merge)) return fail("malformed SPIR-V: unknown merge block");
    if (b.continueTarget != kNone && !blockByLabel_.count(b.continueTarget))
      return fail("malformed SPIR-V: unknown continue target");
  }

  // Depth-first order that visits a header's merge block first and its
  // continue target second, so that in reverse post-order every construct
  // precedes its merge block and a loop's continue construct closes the loop.
  std::vector<uint8_t> state(blocks_.size(), 0);  // 0 new, 1 on stack, 2 done
  std::vector<uint32_t> post;
  struct Frame { uint32_t block; std::vector<uint32_t> next; size_t at; };
  std::vector<Frame> stack;
  // The child visited first finishes first and so lands last in the reversed order. For a header H
  // with merge M, continue target C and body B, where B branches to C and C to H, the blocks
  // finish as M, C, B, H and the final order is H, B, C, M.
  auto children = [&](uint32_t b) {
    std::vector<uint32_t> c;
    const BlockInfo& info = blocks_[b];
    if (info.merge != kNone) c.push_back(blockByLabel_[info.merge]);
    if (info.continueTarget != kNone) c.push_back(blockByLabel_[info.continueTarget]);
    for (uint32_t s : info.successors) c.push_back(blockByLabel_[s]);
    return c;
  };
  stack.push_back({0, children(0), 0});
  state[0] = 1;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.at < top.next.size()) {
      uint32_t c = top.next[top.at++];
      if (state[c] == 0) {
        state[c] = 1;
        // This push may reallocate the stack and leave top dangling, so top must not be touched
        // again before the next round fetches it anew.
        stack.push_back({c, children(c), 0});
      }
      continue;
    }
    state[top.block] = 2;
    post.push_back(top.block);
    stack.pop_back();
  }
  order_.assign(post.rbegin(), post.rend());
  // Blocks the walk did not reach keep order -1. A merge block or continue target of a reached
  // block has an order even if no branch leads to it, because children() lists it too.
  for (size_t i = 0; i < order_.size(); ++i) blocks_[order_[i]].order = static_cast<int>(i);

  loops_.clear();
  for (uint32_t b : order_) {
    const BlockInfo& info = blocks_[b];
    for (uint32_t s : info.successors) {
      BlockInfo& target = blocks_[blockByLabel_[s]];
      // Equality counts as well: a block that branches to itself is its own loop header.
      if (target.order <= info.order) {
        if (!target.isLoopHeader)
          return fail("unsupported unstructured control flow (a branch back to a block that is not a loop header)");
        // translateFunction reads this flag to decide which phis need shadow rows.
        target.backEdgeTarget = true;
      }
    }
    if (info.isLoopHeader) {
      int merge = blocks_[blockByLabel_[info.merge]].order;
      if (merge <= info.order) return fail("malformed SPIR-V: loop merge block precedes its header");
      // The range is half open. In the order H, B, C, M above it is [0, 3), so the merge block at
      // 3 counts as outside the loop.
      loops_.push_back({info.order, merge});
    }
  }
  return true;
}

// A value written in a loop and read after the loop must keep, for lanes that
// left in an earlier iteration, the value of their last iteration: such
// values are written with the running lanes' mask.  A use is any operand word
// equal to the id (a literal that happens to equal it only costs a masked
// copy); a phi operand is used at the end of its parent block.
bool FunctionTranslator::findLoopLiveOuts() {
  // Needs order_ and loops_ from layoutBlocks. A definition of -1 means the id is not defined in a
  // reachable block; without loops the tables stay at these defaults.
  defBlock_.assign(m_.idBound, -1);
  needsMask_.assign(m_.idBound, 0);
  pendingTypes_.clear();
  if (loops_.empty()) return true;
  std::vector<std::vector<int>> uses(m_.idBound);
  for (uint32_t b : order_) {
    const BlockInfo& info = blocks_[b];
    // The terminator is included, since a branch condition or switch selector is a use too.
    for (size_t i = info.first; i <= info.terminator; ++i) {
      const Instruction& inst = m_.instructions[i];
      bool hasResult = false, hasType = false;
      spv::HasResultAndType(static_cast<spv::Op>(inst.opcode), &hasResult, &hasType);
      // The result type, if present, comes first and the result id next, so first ends at the
      // first true operand: 2 for an OpIAdd, 0 for an OpStore.
      uint32_t first = 0;
      if (hasType) ++first;
      if (hasResult && inst.operandCount() > first) {
        uint32_t id = inst.operand(first);
        if (validId(id)) defBlock_[id] = info.order;
        ++first;
      }
      if (inst.opcode == spv::OpPhi) {
        for (uint32_t k = 2; k + 1 < inst.operandCount(); k += 2) {
          // Counting the use in the parent keeps a value that leaves through a phi in the merge
          // block from being marked, as the edge copy happens inside the loop. An unreachable
          // parent has order -1, which lies outside every loop and so marks the value.
          uint32_t value = inst.operand(k), parent = inst.operand(k + 1);
          auto it = blockByLabel_.find(parent);
          if (validId(value) && it != blockByLabel_.end()) uses[value].push_back(blocks_[it->second].order);
        }
        continue;
      }
      for (uint32_t k = first; k < inst.operandCount(); ++k) {
        uint32_t w = inst.operand(k);
        if (validId(w)) uses[w].push_back(info.order);
      }
    }
  }
  for (uint32_t id = 1; id < m_.idBound; ++id) {
    int def = defBlock_[id];
    if (def < 0) continue;
    // Leaving one enclosing loop is enough. With loops [1, 6) and [2, 4), a value defined in block
    // 3 and read in block 5 stays within the outer loop but leaves the inner one, so it is marked.
    for (auto& loop : loops_) {
      if (def < loop.first || def >= loop.second) continue;
      for (int u : uses[id])
        if (u < loop.first || u >= loop.second) needsMask_[id] = 1;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Terminators, edges and phi copies

uint32_t FunctionTranslator::addEdge(uint32_t fromLabel, uint32_t toLabel) {
  const BlockInfo& target = blocks_[blockByLabel_[toLabel]];
  Edge e;
  e.target = static_cast<uint32_t>(target.order);
  // The copies of an edge form one run in p_.copies, so nothing else may append there until the
  // edge is finished.
  e.copyBegin = static_cast<uint32_t>(p_.copies.size());
  e.copyCount = 0;
  auto it = phisByBlock_.find(toLabel);
  if (it != phisByBlock_.end()) {
    for (uint32_t pi : it->second) {
      const PhiInfo& phi = phis_[pi];
      for (auto& in : phi.incoming) {
        if (in.second != fromLabel) continue;
        const Value* v = rowsValue(in.first);
        if (!v) return kNone;
        // Copies are destination, source, row count. Loop header phis go through shadow rows
        // because they may feed each other: with a = 1 and b = 2 swapped on the back edge, writing
        // a directly would make b read the new 2 instead of 1. Edges entering the loop from
        // outside use the shadow as well, since the block's entry copies read from it.
        p_.copies.push_back({phi.shadow != kNone ? phi.shadow : phi.real, v->row, rowsOf(phi.type)});
        ++e.copyCount;
        break;
      }
    }
  }
  p_.edges.push_back(e);
  return static_cast<uint32_t>(p_.edges.size() - 1);
}

// Fills in the block's terminator and appends its edges as one run starting at edgeBegin. Operands
// are read without a count check because layoutBlocks has already made it for the branches and the
// switch.
bool FunctionTranslator::translateTerminator(const BlockInfo& info, Block& block) {
  const Instruction& inst = m_.instructions[info.terminator];
  block.edgeBegin = static_cast<uint32_t>(p_.edges.size());
  auto edge = [&](uint32_t label) { return addEdge(info.label, label) != kNone; };
  switch (inst.opcode) {
    case spv::OpBranch:
      block.terminator = Terminator::Branch;
      block.edgeCount = 1;
      return edge(inst.operand(0));
    case spv::OpBranchConditional: {
      const Value* c = rowsValue(inst.operand(0));
      if (!c) return false;
      block.terminator = Terminator::Conditional;
      block.condition = c->row;
      block.edgeCount = 2;
      // The edge for a true condition comes first, the one for false second.
      return edge(inst.operand(1)) && edge(inst.operand(2));
    }
    case spv::OpSwitch: {
      const Value* s = rowsValue(inst.operand(0));
      if (!s) return false;
      if (rowsOf(s->type) != 1) return fail("malformed SPIR-V: switch selector");
      block.terminator = Terminator::Switch;
      block.condition = s->row;
      block.caseBegin = static_cast<uint32_t>(p_.caseLiterals.size());
      // The default takes the first edge, so case i owns literal caseBegin + i and edge edgeBegin
      // + 1 + i. Two cases give two literals and three edges.
      if (!edge(inst.operand(1))) return false;
      block.edgeCount = 1;
      for (uint32_t k = 2; k + 1 < inst.operandCount(); k += 2) {
        p_.caseLiterals.push_back(inst.operand(k));
        if (!edge(inst.operand(k + 1))) return false;
        ++block.edgeCount;
      }
      return true;
    }
    case spv::OpKill: case spv::OpTerminateInvocation:
      if (p_.stage != ShaderStage::Pixel) return failOp(inst, "outside a pixel shader");
      block.terminator = Terminator::Kill;
      return true;
    case spv::OpReturn: case spv::OpUnreachable:
      block.terminator = Terminator::Return;
      return true;
    case spv::OpReturnValue: return failOp(inst, "in an entry point");
    // layoutBlocks records only the opcodes handled above, so a terminator added there needs a
    // case here too.
    default: return failOp(inst);
  }
}

// Outputs start as zero, except those the entry block stores whole: every lane
// runs the entry block, so their first value is that store's.
void FunctionTranslator::emitPrologue(const BlockInfo& entry) {
  for (size_t k = 0; k < prologue_.size(); ++k) {
    // Zero means the op belongs to no output variable; such an op is emitted unconditionally.
    uint32_t output = prologueOutputs_[k];
    bool storedWhole = false;
    for (size_t i = entry.first; output && i < entry.terminator && !storedWhole; ++i) {
      const Instruction& inst = m_.instructions[i];
      // Only a store to the variable's own id counts. A store through an access chain names
      // another id and may write just a part, so the clearing op stays.
      storedWhole = inst.opcode == spv::OpStore && inst.operandCount() >= 2 && inst.operand(0) == output;
    }
    if (!storedWhole) emit(prologue_[k]);
  }
}

bool FunctionTranslator::translateFunction(size_t begin, size_t end) {
  // The order matters: the live-out search reads the layout, and it clears pendingTypes_, which
  // the loop below then fills.
  if (!layoutBlocks(begin, end) || !findLoopLiveOuts()) return false;
  preallocated_.assign(m_.idBound, false);
  // Result types of every value, for values used before their block is translated.
  for (size_t i = begin; i < end; ++i) {
    const Instruction& inst = m_.instructions[i];
    bool hasResult = false, hasType = false;
    spv::HasResultAndType(static_cast<spv::Op>(inst.opcode), &hasResult, &hasType);
    if (hasResult && hasType && inst.operandCount() >= 2 && validId(inst.operand(1)) && type(inst.operand(0)))
      pendingTypes_[inst.operand(1)] = inst.operand(0);
  }
  // Phis get their rows up front: edges from any block may write them.
  phis_.clear();
  phisByBlock_.clear();
  for (uint32_t b : order_) {
    const BlockInfo& info = blocks_[b];
    for (size_t i = info.first; i < info.terminator; ++i) {
      const Instruction& inst = m_.instructions[i];
      if (inst.opcode != spv::OpPhi) continue;
      if (!need(inst, 2)) return false;
      PhiInfo phi;
      phi.type = inst.operand(0);
      phi.id = inst.operand(1);
      // Phi ids are defined here, ahead of all blocks, which is why the translation loop leaves
      // them out of its own define call.
      if (!define(phi.id)) return false;
      uint32_t rows = rowsOf(phi.type);
      if (!rows || !validId(phi.id)) return failOp(inst, "of pointers or resources");
      Value& v = values_[phi.id];
      v.kind = Value::Rows;
      v.type = phi.type;
      v.row = phi.real = allocRows(rows);
      preallocated_[phi.id] = true;
      // Shadow and real rows are separate allocations of equal size. Phis in other blocks are
      // written directly, as valid SPIR-V can feed a phi from another phi of its own block only
      // around a back edge.
      if (info.backEdgeTarget) phi.shadow = allocRows(rows);
      for (uint32_t k = 2; k + 1 < inst.operandCount(); k += 2) phi.incoming.push_back({inst.operand(k), inst.operand(k + 1)});
      phisByBlock_[info.label].push_back(static_cast<uint32_t>(phis_.size()));
      phis_.push_back(std::move(phi));
    }
  }
  for (size_t i = 0; i < order_.size(); ++i) {
    const BlockInfo& info = blocks_[order_[i]];
    current_ = static_cast<int>(i);
    Block block;
    // Taken before the prologue is emitted, so those ops count as part of the entry block.
    block.opBegin = static_cast<uint32_t>(p_.ops.size());
    if (i == 0) emitPrologue(info);
    auto it = phisByBlock_.find(info.label);
    // The entry copies must be appended before translateTerminator adds the edge copies to the
    // same list, or the run would not be contiguous.
    block.entryCopyBegin = static_cast<uint32_t>(p_.copies.size());
    if (it != phisByBlock_.end())
      for (uint32_t pi : it->second)
        if (phis_[pi].shadow != kNone) {
          p_.copies.push_back({phis_[pi].real, phis_[pi].shadow, rowsOf(phis_[pi].type)});
          ++block.entryCopyCount;
        }
    for (size_t k = info.first; k < info.terminator; ++k) {
      const Instruction& inst = m_.instructions[k];
      bool hasResult = false, hasType = false;
      spv::HasResultAndType(static_cast<spv::Op>(inst.opcode), &hasResult, &hasType);
      if (hasResult && inst.opcode != spv::OpPhi && inst.opcode != spv::OpVariable) {
        uint32_t at = hasType ? 1 : 0;
        if (inst.operandCount() <= at || !define(inst.operand(at))) return fail("malformed SPIR-V: result id");
      }
      if (!translateInstruction(inst)) return false;
      // Checked after each instruction, so a huge shader stops early instead of growing to its
      // end.
      if (p_.totalRows > kMaxRows) return fail("shader needs too many registers");
    }
    if (!translateTerminator(info, block)) return false;
    block.opCount = static_cast<uint32_t>(p_.ops.size()) - block.opBegin;
    // Blocks are pushed in linear order because an edge's target is that order used as a block
    // index; skipping a block here would shift the targets of later ones.
    p_.blocks.push_back(block);
  }
  // Still needed after the loop: a function made only of terminators does not reach the check
  // inside it, and totalRows also counts rows taken before this function.
  if (p_.totalRows > kMaxRows) return fail("shader needs too many registers");
  return true;
}

}  // namespace gpu::spirv::analysis
