// A pixel shader whose last op multiplies rows by numbers the same in every
// lane into a whole output: the output merger can take that output as the
// rows and the numbers, and multiply on the way to its target
// (PixelBatch::scaledRows), so the product is never stored in the batch.
// Internal to the SPIR-V executor.
#pragma once

#include <cstdint>

#include "program.h"

namespace gpu::spirv {

struct ScaledOutput {
  bool found = false;
  uint32_t rows = 0;       // the product's first operand: four consecutive rows
  uint32_t scale = 0;      // its second: rows scale + c * scaleStep, each the same in every lane
  uint8_t scaleStep = 0;
  int location = 0;        // the output it writes
};

// Found for a straight pixel program whose outputs are written in the batch
// (outputsInPlace) and whose last op is an FMul of four rows into all four
// components of an output location, its second operand constant rows or
// rows of uniform ops.  Anything else finds nothing.
ScaledOutput findScaledOutput(const Program& program, bool outputsInPlace);

}  // namespace gpu::spirv
