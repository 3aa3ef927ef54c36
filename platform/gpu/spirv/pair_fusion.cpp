/*
 * Merges a float add, subtract, multiply or divide with the op right after it when that op is the
 * sole reader of its result. fusePairs counts row uses over the whole program once, then walks
 * each block and offers neighbouring ops to fuse, which either builds one FChain or refuses. The
 * surviving ops go to a new list, so each block's range is rewritten on the way.
 */
#include "pair_fusion.h"

#include "op_footprint.h"

namespace gpu::spirv {

namespace {

bool chainStepOf(OpKind kind, uint32_t& step) {
  switch (kind) {
    case OpKind::FAdd: step = kChainAdd; return true;
    case OpKind::FSub: step = kChainSub; return true;
    case OpKind::FMul: step = kChainMul; return true;
    case OpKind::FDiv: step = kChainDiv; return true;
    default: return false;
  }
}

RowRange operandRows(uint32_t row, uint8_t step, uint32_t rows) { return {row, step ? rows : 1u}; }

bool overlap(RowRange x, RowRange y) { return x.first < y.first + y.count && y.first < x.first + x.count; }

// The pair as one op, or false when it must stay two.
bool fuse(const Op& first, const Op& second, const RowUses& uses, Op& fused) {
  uint32_t f, g;
  if (!chainStepOf(first.kind, f) || !chainStepOf(second.kind, g) || first.rows != second.rows) return false;
  const uint32_t rows = first.rows;
  const RowRange value{first.dst, rows};
  const bool left = second.a == value.first && second.aStep == 1;
  const bool right = second.b == value.first && second.bStep == 1;
  if (left == right) return false;  // not read, or read as both operands
  const uint32_t other = left ? second.b : second.a;
  const uint8_t otherStep = left ? second.bStep : second.aStep;
  const RowRange otherRows = operandRows(other, otherStep, rows);
  if (overlap(otherRows, value)) return false;
  // The one reader must be the second op and the one writer the first: these rows are no longer
  // written after fusion, so another reader would find stale words.
  for (uint32_t r = value.first; r < value.first + rows; ++r)
    if (uses.readers[r] != 1 || uses.writers[r] != 1) return false;
  const RowRange result{second.dst, rows};
  // As two ops, the first has read its operands before the second writes; as one, a result row
  // could overwrite an operand row still to be read.
  if (overlap(result, operandRows(first.a, first.aStep, rows)) ||
      overlap(result, operandRows(first.b, first.bStep, rows)) || overlap(result, otherRows))
    return false;
  const bool secondUniform = second.kind == OpKind::FDiv && (second.aux & kUniformDivisor);
  if (secondUniform && right) return false;  // a uniform divisor is no lane's own result
  fused = Op{};
  fused.kind = OpKind::FChain;
  fused.rows = static_cast<uint16_t>(rows);
  fused.dst = second.dst;
  fused.a = first.a;
  fused.aStep = first.aStep;
  fused.b = first.b;
  fused.bStep = first.bStep;
  fused.c = other;
  fused.cStep = otherStep;
  // With t = a * b, t + c gives aux 2, and c - t gives 2 | 1 << 2 | 16 = 22.
  fused.aux = f | g << kChainSecondShift | (right ? kChainIntoRight : 0u);
  if (first.kind == OpKind::FDiv && (first.aux & kUniformDivisor)) fused.aux |= kChainFirstUniformDivisor;
  if (secondUniform) fused.aux |= kChainSecondUniformDivisor;
  return true;
}

}  // namespace

void fusePairs(Program& p) {
  // One count serves the whole pass: a fusion removes only the uses of its private value and still
  // reads the pair's other operands.
  const RowUses uses = countRowUses(p);
  std::vector<Op> ops;
  ops.reserve(p.ops.size());
  for (Block& block : p.blocks) {
    const uint32_t begin = static_cast<uint32_t>(ops.size());
    for (uint32_t k = 0; k < block.opCount; ++k) {
      const Op& op = p.ops[block.opBegin + k];
      Op fused;
      if (k + 1 < block.opCount && fuse(op, p.ops[block.opBegin + k + 1], uses, fused)) {
        ops.push_back(fused);
        ++k;
      } else {
        ops.push_back(op);
      }
    }
    block.opBegin = begin;
    block.opCount = static_cast<uint32_t>(ops.size()) - begin;
  }
  p.ops = std::move(ops);
}

}  // namespace gpu::spirv
