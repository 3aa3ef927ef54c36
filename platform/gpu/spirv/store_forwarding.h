// Values the entry block stores whole into a variable, computed straight into
// the variable's rows instead of into rows of their own and then copied.
// Internal to the SPIR-V executor.
#pragma once

#include "program.h"

namespace gpu::spirv {

// The entry block runs once, with all of a batch's lanes, so there a store
// (a MaskedCopy) writes every lane and the op that made the value may write
// the variable itself, when nothing else reads the value, nothing between the
// two touches the variable, and the op does not read the variable.  Pixel
// shaders' results written this way land in the batch's output arrays.
void forwardEntryStores(Program& program);

}  // namespace gpu::spirv
