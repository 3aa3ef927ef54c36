// Which rows of a straight pixel program stay as they are from one batch to
// the next when only fragCoord.y is known to be unchanged (full blocks along
// a row of blocks): rows computed from that row, the constants and the
// uniform results alone.  Internal to the SPIR-V executor.
#pragma once

#include <cstdint>
#include <vector>

#include "program.h"

namespace gpu::spirv {

// For each op of the straight program's block, how many of its leading rows
// still have to run in such a batch: 0 when all of its results stay, op.rows
// when they cannot be told apart.  The rows after the count stay.  The last
// op always runs whole (a run may leave it to the output merger), and so does
// every op of a program without fragCoord.y.
std::vector<uint32_t> rowsToRunWithYKept(const Program& program);

}  // namespace gpu::spirv
