#include "scaled_output.h"

#include <algorithm>

namespace gpu::spirv {

namespace {

// Rows whose lanes all hold one number: the constants (broadcast once per
// thread) and the results of uniform ops (broadcast when they change).
bool sameInEveryLane(const Program& program, uint32_t row) {
  if (row < program.constantRows) return true;
  const std::vector<uint32_t>& uniform = program.uniformResultRows;
  return std::find(uniform.begin(), uniform.end(), row) != uniform.end();
}

}  // namespace

ScaledOutput findScaledOutput(const Program& program, bool outputsInPlace) {
  ScaledOutput none;
  if (program.stage != ShaderStage::Pixel || !program.straight || !outputsInPlace) return none;
  const Block& block = program.blocks[0];
  if (block.opCount == 0) return none;
  const Op& op = program.ops[block.opBegin + block.opCount - 1];
  if (op.kind != OpKind::FMul || op.rows != 4 || op.aStep != 1) return none;
  const IoCopy* output = nullptr;
  for (const IoCopy& io : program.outputCopies)
    if (io.source == IoSource::Location && io.components == 4 && io.row == op.dst) output = &io;
  if (output == nullptr) return none;
  // The rows must outlive the op as they were: none of them the output's own.
  const auto overlapsOutput = [&](uint32_t first, uint32_t count) {
    return first < op.dst + 4 && op.dst < first + count;
  };
  if (overlapsOutput(op.a, 4)) return none;
  for (uint32_t c = 0; c < 4; ++c) {
    const uint32_t row = op.b + c * op.bStep;
    if (!sameInEveryLane(program, row) || overlapsOutput(row, 1)) return none;
  }
  ScaledOutput found;
  found.found = true;
  found.rows = op.a;
  found.scale = op.b;
  found.scaleStep = op.bStep;
  found.location = output->location;
  return found;
}

}  // namespace gpu::spirv
