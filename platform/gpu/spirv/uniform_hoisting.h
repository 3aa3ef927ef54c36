// Ops whose results are the same in every lane, moved out of the blocks so a
// batch computes them once, on one lane.  Internal to the SPIR-V executor.
#pragma once

#include "program.h"

namespace gpu::spirv {

// Moves into program.uniformOps every lane-wise op (see laneWiseReads) whose
// operands are all constants or results of ops moved before it, and whose
// result rows nothing else writes (not phis, variables written by stores,
// values carried out of loops, inputs or outputs).  Such a result cannot depend
// on a lane, on the lanes a block runs with, or on when in the block it is
// computed.  Vertex and pixel programs only: geometry programs run one lane.
void hoistUniformOps(Program& program);

}  // namespace gpu::spirv
