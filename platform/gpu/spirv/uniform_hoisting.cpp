/*
 * Splits a program's ops into those that give one result for every lane and those that stay in
 * their blocks. Writers are counted per row first; one ordered walk over the blocks then grows the
 * set of uniform rows, starting from the constants. The kept ops are compacted and each block's
 * range is rebuilt to match.
 */
#include "uniform_hoisting.h"

#include "op_footprint.h"

namespace gpu::spirv {

void hoistUniformOps(Program& p) {
  if (p.stage == ShaderStage::Geometry) return;
  // Writers per row; rows filled from outside the ops count twice.
  std::vector<uint8_t> writers(p.totalRows, 0);
  // Counts stop at 2 because only "exactly one" matters; unbounded, 257 writers would wrap the
  // byte to 1.
  auto write = [&](uint32_t first, uint32_t count, uint8_t times) {
    for (uint32_t r = first; r < first + count && r < p.totalRows; ++r)
      writers[r] = static_cast<uint8_t>(writers[r] + times > 2 ? 2 : writers[r] + times);
  };
  std::vector<RowRange> ranges;
  for (const Op& op : p.ops) {
    ranges.clear();
    opWrites(p, op, ranges);
    for (const RowRange& r : ranges) write(r.first, r.count, 1);
  }
  for (const RowCopy& c : p.copies) write(c.dst, c.rows, 2);
  for (const IoCopy& io : p.inputCopies) write(io.row, uint32_t(io.components) * (io.vertices ? io.vertices : 1), 2);
  for (const IoCopy& io : p.outputCopies) write(io.row, io.components, 2);

  std::vector<bool> uniform(p.totalRows, false);
  for (uint32_t r = 0; r < p.constantRows; ++r) uniform[r] = true;
  auto allUniform = [&](const std::vector<RowRange>& rs) {
    for (const RowRange& r : rs)
      for (uint32_t k = r.first; k < r.first + r.count; ++k)
        if (k >= p.totalRows || !uniform[k]) return false;
    return true;
  };
  auto soleWriter = [&](const std::vector<RowRange>& rs) {
    for (const RowRange& r : rs)
      for (uint32_t k = r.first; k < r.first + r.count; ++k)
        if (k >= p.totalRows || writers[k] != 1) return false;
    return true;
  };

  std::vector<Op> kept;
  kept.reserve(p.ops.size());
  std::vector<RowRange> reads, writes;
  for (Block& block : p.blocks) {
    uint32_t begin = static_cast<uint32_t>(kept.size());
    for (uint32_t k = 0; k < block.opCount; ++k) {
      const Op& op = p.ops[block.opBegin + k];
      reads.clear();
      writes.clear();
      opWrites(p, op, writes);
      // laneWiseReads has to come first, as it fills the ranges allUniform tests.
      if (laneWiseReads(p, op, reads) && allUniform(reads) && soleWriter(writes)) {
        p.uniformOps.push_back(op);
        for (const RowRange& r : writes)
          for (uint32_t row = r.first; row < r.first + r.count; ++row) {
            // Marked at once, so later readers can move too and uniformOps stays in dependency
            // order.
            uniform[row] = true;
            p.uniformResultRows.push_back(row);
          }
      } else {
        kept.push_back(op);
        if (op.kind == OpKind::FDiv) {
          // With bStep 0 only row b is tested; otherwise 4 rows mean b to b + 3.
          std::vector<RowRange> divisor = {{op.b, op.bStep ? op.rows : 1u}};
          if (allUniform(divisor)) kept.back().aux |= kUniformDivisor;
        }
      }
    }
    // Updated only now because the loop above indexes p.ops through the old opBegin.
    block.opBegin = begin;
    block.opCount = static_cast<uint32_t>(kept.size()) - begin;
  }
  p.ops = std::move(kept);
}

}  // namespace gpu::spirv
