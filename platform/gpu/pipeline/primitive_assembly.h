// Primitive assembly: the topology's primitives over a run of shaded vertices.
// Internal to platform/gpu.
#pragma once

#include <cstdint>
#include <vector>

#include "gpu/pipeline/draw_types.h"

namespace gpu::pipeline {

PrimitiveKind primitiveKindOf(Topology topology);

// Appends the primitives that vertexCount vertices make in this topology.
// Strips alternate their winding so every triangle keeps the strip's facing:
// triangle i is (i, i+1, i+2) for even i and (i+1, i, i+2) for odd i.
// Incomplete trailing primitives are dropped.  primitiveId counts from 0.
void assemblePrimitives(Topology topology, uint32_t vertexCount, std::vector<Primitive>& out);

}  // namespace gpu::pipeline
