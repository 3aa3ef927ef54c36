// Element-wise float ops whose result only the next op reads, fused with it
// into one op that never writes that result.  Internal to the SPIR-V executor.
#pragma once

#include "program.h"

namespace gpu::spirv {

// Within a block, an FAdd, FSub, FMul or FDiv followed by one of those four
// that reads the first one's whole result as one operand, row for row,
// becomes one FChain (ops.h) when nothing else in the program reads or writes
// that result (not an output, a phi, a variable or a value read after a loop)
// and the second op's result overlaps no operand of the pair.
void fusePairs(Program& program);

}  // namespace gpu::spirv
