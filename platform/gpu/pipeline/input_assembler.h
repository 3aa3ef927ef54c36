// Input assembly: vertex attributes from the bound vertex streams into the
// vertex shader's input registers.  Internal to platform/gpu.
#pragma once

#include <cstdint>

#include "gpu/pipeline/pipeline.h"

namespace gpu::pipeline {

// Fills batch.inputs (for every location the shader reads) and batch.vertexIndex
// for count vertices starting at firstVertex.  A location with no attribute, an
// unbound stream or a vertex past the end of its buffer reads (0, 0, 0, 0), so a
// bad draw can never read outside the memory it was given.
void fetchVertexInputs(const DrawState& state, const ShaderProgram& vertexShader,
                       uint32_t firstVertex, int count, VertexBatch& batch);

}  // namespace gpu::pipeline
