/*
 * Turns one op, or a whole Program, into the ranges of register rows it touches. An operand-count
 * table built from the op list settles the element-wise kinds, and switches spell out the rest.
 * opReads asks laneWiseReads first and handles only the kinds that function refuses, while
 * countRowUses runs opReads, opWrites and nonOpReads over the program and tallies the ranges. The
 * range functions append to out without clearing it, so a caller that reuses a vector clears it
 * between ops.
 */
#include "op_footprint.h"

namespace gpu::spirv {

namespace {

// A zero step means one row broadcast over the result: with rows 3 at row 10, step 1 gives rows 10
// to 12 and step 0 gives row 10 alone.
void operand(std::vector<RowRange>& out, uint32_t row, uint8_t step, uint32_t rows) {
  out.push_back({row, step && rows ? rows : 1u});
}

}  // namespace

// As unaryRows, binaryRows and ternaryRows read them.
int elementwiseOperands(OpKind kind) {
  static constexpr uint8_t kOperands[] = {
#define GPU_SPIRV_OP_OPERANDS(name, operands) operands,
      GPU_SPIRV_OPS(GPU_SPIRV_OP_OPERANDS)
#undef GPU_SPIRV_OP_OPERANDS
  };
  // Entries are single bytes, so sizeof is the entry count; a kind missing from the list would
  // shift later lookups.
  static_assert(sizeof(kOperands) == static_cast<size_t>(OpKind::Count));
  size_t index = static_cast<size_t>(kind);
  return index < sizeof(kOperands) ? kOperands[index] : 0;
}

void opWrites(const Program& p, const Op& op, std::vector<RowRange>& out) {
  switch (op.kind) {
    case OpKind::LoadUniform: case OpKind::LoadUniformDynamic: {
      const UniformAccess& u = p.uniformAccesses[op.aux];
      // Destination rows come from the access's list and need not be adjacent, hence one range per
      // row.
      for (uint32_t i = 0; i < u.rowCount; ++i) out.push_back({p.uniformRows[u.rowBegin + i].dstRow, 1});
      return;
    }
    // The row stored to depends on an index known only at run time, so the whole reachable span
    // counts: aux 6 with 3 rows gives 9 rows from dst.
    case OpKind::StoreDynamic: out.push_back({op.dst, op.aux + op.rows}); return;
    case OpKind::EmitVertex: case OpKind::EndPrimitive: return;
    default: out.push_back({op.dst, op.rows}); return;
  }
}

bool laneWiseReads(const Program& p, const Op& op, std::vector<RowRange>& out) {
  const uint32_t n = op.rows;
  // Only the matrix kinds pack dimensions into aux this way; elsewhere it is a plain count, span
  // or table index.
  const uint32_t lo = op.aux & 0xFF, mid = (op.aux >> 8) & 0xFF, hi = (op.aux >> 16) & 0xFF;
  if (int operands = elementwiseOperands(op.kind)) {
    operand(out, op.a, op.aStep, n);
    // Select's b and c take a row per result row whatever their steps hold; only the condition in
    // a can be broadcast.
    if (operands > 1) operand(out, op.b, op.kind == OpKind::Select ? 1 : op.bStep, n);
    if (operands > 2) operand(out, op.c, op.kind == OpKind::Select ? 1 : op.cStep, n);
    return true;
  }
  switch (op.kind) {
    // The operand length is in aux, because op.rows describes the result.
    case OpKind::Dot: case OpKind::Distance: out.push_back({op.a, op.aux}); out.push_back({op.b, op.aux}); return true;
    case OpKind::Length: case OpKind::Any: case OpKind::All: out.push_back({op.a, op.aux}); return true;
    case OpKind::Cross: out.push_back({op.a, 3}); out.push_back({op.b, 3}); return true;
    case OpKind::Normalize: out.push_back({op.a, n}); return true;
    case OpKind::Reflect: out.push_back({op.a, n}); out.push_back({op.b, n}); return true;
    case OpKind::FaceForward:
      out.push_back({op.a, n}); out.push_back({op.b, n}); out.push_back({op.c, n});
      return true;
    case OpKind::Refract:
      out.push_back({op.a, n}); out.push_back({op.b, n}); out.push_back({op.c, 1});
      return true;
    // With lo 4 and mid 3, the matrix takes 12 rows and the vector 4, one per column.
    case OpKind::MatrixTimesVector: out.push_back({op.a, lo * mid}); out.push_back({op.b, lo}); return true;
    case OpKind::VectorTimesMatrix: out.push_back({op.a, mid}); out.push_back({op.b, lo * mid}); return true;
    case OpKind::MatrixTimesMatrix: out.push_back({op.a, mid * lo}); out.push_back({op.b, hi * mid}); return true;
    case OpKind::Transpose: out.push_back({op.a, lo * mid}); return true;
    case OpKind::OuterProduct: out.push_back({op.a, lo}); out.push_back({op.b, mid}); return true;
    case OpKind::Copy: out.push_back({op.a, n}); return true;
    case OpKind::Broadcast: out.push_back({op.a, 1}); return true;
    case OpKind::LoadUniform: return true;
    case OpKind::LoadUniformDynamic: out.push_back({op.b, 1}); return true;
    case OpKind::DynamicOffset:
      out.push_back({op.a, 1});
      // Here bStep only tells whether there is a b to read.
      if (op.bStep) out.push_back({op.b, 1});
      return true;
    case OpKind::LoadDynamic: out.push_back({op.a, op.aux + n}); out.push_back({op.b, 1}); return true;
    case OpKind::ImageQuerySize: {
      const ImageAccess& a = p.images[op.aux];
      if (a.hasLod) out.push_back({a.lod, 1});
      return true;
    }
    case OpKind::ImageQueryLevels: return true;
    // Nothing has been appended on this path, so opReads can go on filling out without duplicates.
    default: return false;
  }
}

void opReads(const Program& p, const Op& op, std::vector<RowRange>& out) {
  if (laneWiseReads(p, op, out)) return;
  switch (op.kind) {
    case OpKind::ImageSample: case OpKind::ImageFetch: {
      const ImageAccess& a = p.images[op.aux];
      out.push_back({a.coordinate, 2});
      if (a.hasLod) out.push_back({a.lod, 1});
      if (a.hasBias) out.push_back({a.bias, 1});
      if (a.hasGrad) { out.push_back({a.gradX, 2}); out.push_back({a.gradY, 2}); }
      return;
    }
    case OpKind::MaskedCopy: out.push_back({op.a, op.rows}); out.push_back({op.dst, op.rows}); return;
    case OpKind::StoreDynamic:
      out.push_back({op.a, op.rows}); out.push_back({op.b, 1}); out.push_back({op.dst, op.aux + op.rows});
      return;
    case OpKind::EmitVertex:
      for (const IoCopy& io : p.outputCopies) out.push_back({io.row, io.components});
      return;
    case OpKind::EndPrimitive: return;
    // These follow the step rule too, but are listed with 0 operands because a lane's result
    // depends on its quad neighbours.
    case OpKind::DPdxFine: case OpKind::DPdyFine: case OpKind::DPdxCoarse: case OpKind::DPdyCoarse:
    case OpKind::FwidthFine: case OpKind::FwidthCoarse:
      operand(out, op.a, op.aStep, op.rows);
      return;
    default: out.push_back({0, p.totalRows}); return;  // unknown: everything
  }
}

void nonOpReads(const Program& p, std::vector<RowRange>& out) {
  for (const Block& b : p.blocks)
    if (b.terminator == Terminator::Conditional || b.terminator == Terminator::Switch) out.push_back({b.condition, 1});
  for (const RowCopy& c : p.copies) out.push_back({c.src, c.rows});
  for (const IoCopy& io : p.outputCopies) out.push_back({io.row, io.components});
}

RowUses countRowUses(const Program& p) {
  RowUses uses{std::vector<uint8_t>(p.totalRows, 0), std::vector<uint8_t>(p.totalRows, 0)};
  // A count of 2 means two or more, and stopping there keeps the byte from wrapping. An op naming
  // one row as both a and b counts as two readers. Rows past totalRows are skipped.
  auto count = [&p](std::vector<uint8_t>& n, const std::vector<RowRange>& ranges) {
    for (const RowRange& r : ranges)
      for (uint32_t k = r.first; k < r.first + r.count && k < p.totalRows; ++k) n[k] = n[k] < 2 ? n[k] + 1 : 2;
  };
  std::vector<RowRange> ranges;
  for (const std::vector<Op>* ops : {&p.ops, &p.uniformOps})
    for (const Op& op : *ops) {
      ranges.clear();
      opReads(p, op, ranges);
      count(uses.readers, ranges);
      ranges.clear();
      opWrites(p, op, ranges);
      count(uses.writers, ranges);
    }
  ranges.clear();
  nonOpReads(p, ranges);
  count(uses.readers, ranges);
  for (const RowCopy& c : p.copies) count(uses.writers, {{c.dst, c.rows}});
  // Zero vertices means an input that is not per vertex: 4 components with 3 vertices write 12
  // rows, with 0 vertices 4 rows.
  for (const IoCopy& io : p.inputCopies)
    count(uses.writers, {{io.row, uint32_t(io.components) * (io.vertices ? io.vertices : 1)}});
  return uses;
}

}  // namespace gpu::spirv
