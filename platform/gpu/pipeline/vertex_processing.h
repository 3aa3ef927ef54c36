// Vertex processing: the vertex shader over the draw's vertices, in batches of
// kBatchLanes.  Internal to platform/gpu.
#pragma once

#include <cstdint>
#include <vector>

#include "gpu/pipeline/draw_types.h"

namespace gpu::pipeline {

// Shades vertices startVertex .. startVertex + vertexCount - 1 into out (resized
// to vertexCount).  Output locations the shader does not write read as zero.
void processVertices(const DrawState& state, uint32_t vertexCount, uint32_t startVertex,
                     std::vector<ShadedVertex>& out);

}  // namespace gpu::pipeline
