// Rasterizer setup: the viewport transform, snapping to the sub-pixel grid,
// facing and culling, and what a primitive needs in the tiles — its bounds,
// fixed-point edge functions and attribute planes.  Internal to platform/gpu.
#pragma once

#include <vector>

#include "gpu/pipeline/draw_types.h"

namespace gpu::pipeline {

struct SetupParams {
  Viewport viewport;
  PixelRect clipRect;  // viewport, targets and scissor, intersected
  CullMode cull = CullMode::None;
  bool frontCounterClockwise = false;
  VaryingLayout varyings;
};

int planesPerPrimitive(const VaryingLayout& varyings);

// Sets up one clipped primitive.  False when it covers nothing (culled,
// degenerate, or outside the clip rect); otherwise out is filled and its planes
// are appended to planes.
bool setupPrimitive(const Primitive& primitive, const std::vector<ShadedVertex>& vertices,
                    const SetupParams& params, RasterPrimitive& out, std::vector<Plane>& planes);

}  // namespace gpu::pipeline
