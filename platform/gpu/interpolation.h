// Attribute interpolation: the pixel shader's inputs and fragCoord for a batch
// of lanes, from a primitive's planes.  Internal to platform/gpu.
#pragma once

#include <cstdint>

#include "draw_types.h"

namespace gpu::pipeline {

// Where the lanes of a pixel batch are: pixel (originX + dx[l], originY + dy[l]).
// Offsets come both as integers (for addressing) and as floats (for the planes);
// the float arrays hold kBatchLanes entries even when count is smaller.
struct LaneSet {
  int originX = 0, originY = 0;
  int count = 0;  // a multiple of 4
  const int8_t* dx = nullptr;
  const int8_t* dy = nullptr;
  const float* fdx = nullptr;
  const float* fdy = nullptr;
};

// The lanes of a whole 8 x 8 block in quad order (lanes 4q+0..3 are the pixels
// (x, y), (x+1, y), (x, y+1), (x+1, y+1) of quad q; quads row by row).
LaneSet fullBlockLanes(int blockX, int blockY);

// Fills fragCoord (x + 0.5, y + 0.5, depth, 1/w) and the varyings of the
// layout, perspective-correct unless the primitive is affine.
void interpolate(const RasterPrimitive& primitive, const Plane* planes, const VaryingLayout& varyings,
                 const LaneSet& lanes, PixelBatch& batch);

}  // namespace gpu::pipeline
