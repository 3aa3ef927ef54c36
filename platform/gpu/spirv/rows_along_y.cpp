#include "rows_along_y.h"

#include "op_footprint.h"

namespace gpu::spirv {

namespace {

// Row r of an element-wise op reads row r of each operand that steps, and the
// first row of one that does not.
bool elementwiseRowStays(const Op& op, uint32_t r, int operands, const std::vector<bool>& stays) {
  auto operandStays = [&](uint32_t first, uint32_t step) {
    const uint32_t row = first + (step ? r : 0);
    return row < stays.size() && stays[row];
  };
  if (!operandStays(op.a, op.aStep)) return false;
  if (operands > 1 && !operandStays(op.b, op.kind == OpKind::Select ? 1 : op.bStep)) return false;
  if (operands > 2 && !operandStays(op.c, op.kind == OpKind::Select ? 1 : op.cStep)) return false;
  return true;
}

}  // namespace

std::vector<uint32_t> rowsToRunWithYKept(const Program& p) {
  const Block& block = p.blocks[0];
  std::vector<uint32_t> run(block.opCount);
  for (uint32_t k = 0; k < block.opCount; ++k) run[k] = p.ops[block.opBegin + k].rows;
  uint32_t yRow = UINT32_MAX;
  for (const IoCopy& io : p.inputCopies)
    if (io.source == IoSource::FragCoord && io.components >= 2) yRow = io.row + 1;
  if (yRow >= p.totalRows || block.opCount == 0) return run;

  // Constants and uniform results stay, unless an op of the block writes them too.
  const RowUses uses = countRowUses(p);
  std::vector<bool> stays(p.totalRows, false);
  for (uint32_t r = 0; r < p.constantRows; ++r) stays[r] = uses.writers[r] == 0;
  for (uint32_t r : p.uniformResultRows)
    if (r < p.totalRows) stays[r] = uses.writers[r] == 1;
  stays[yRow] = uses.writers[yRow] == 1;
  // Output rows are left alone: the batch's arrays may be read or filled between batches.
  std::vector<bool> output(p.totalRows, false);
  for (const IoCopy& io : p.outputCopies)
    for (uint32_t r = io.row; r < io.row + io.components && r < p.totalRows; ++r) output[r] = true;
  // A row an op writes stays only if nothing else writes it: one writer, the op.
  std::vector<RowRange> reads, writes;
  for (uint32_t k = 0; k + 1 < block.opCount; ++k) {
    const Op& op = p.ops[block.opBegin + k];
    reads.clear();
    writes.clear();
    if (!laneWiseReads(p, op, reads)) continue;
    opWrites(p, op, writes);
    bool soleWriter = true;
    for (const RowRange& w : writes)
      for (uint32_t r = w.first; r < w.first + w.count; ++r)
        soleWriter = soleWriter && r < p.totalRows && uses.writers[r] == 1 && !output[r];
    if (!soleWriter) continue;
    const int operands = elementwiseOperands(op.kind);
    if (operands > 0 && writes.size() == 1 && writes[0].first == op.dst && writes[0].count == op.rows) {
      // Row by row: the rows that must run are those up to the last that changes.
      uint32_t mustRun = 0;
      for (uint32_t r = 0; r < op.rows; ++r)
        if (!elementwiseRowStays(op, r, operands, stays)) mustRun = r + 1;
      for (uint32_t r = mustRun; r < op.rows; ++r) stays[op.dst + r] = true;
      run[k] = mustRun;
      continue;
    }
    bool allStay = true;
    for (const RowRange& rr : reads)
      for (uint32_t r = rr.first; r < rr.first + rr.count; ++r) allStay = allStay && r < p.totalRows && stays[r];
    if (!allStay) continue;
    for (const RowRange& w : writes)
      for (uint32_t r = w.first; r < w.first + w.count; ++r) stays[r] = true;
    run[k] = 0;
  }
  return run;
}

}  // namespace gpu::spirv
