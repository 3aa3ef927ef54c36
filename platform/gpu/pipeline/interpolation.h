// Attribute interpolation: the pixel shader's inputs and fragCoord for a batch
// of lanes, from a primitive's planes.  Internal to platform/gpu.
#pragma once

#include <cstdint>

#include "gpu/pipeline/draw_types.h"

namespace gpu::pipeline {

// Where the lanes of a pixel batch are: pixel (originX + dx[l], originY + dy[l])
// for each lane l in laneMask, in whole quads.  fdx and fdy are the pixel's
// offsets within its own 8 x 8 block, as floats, for the planes: every pixel's
// attributes are taken from its block's origin, so a pixel gets the same bits
// whatever batch it is shaded in.  All kBatchLanes entries of the arrays hold
// numbers, in use or not.  A full block is the 8 x 8 block at the origin in
// the lane layout of lanes.h, which lets the stages work on whole rows.
struct LaneSet {
  int originX = 0, originY = 0;
  int count = 0;          // lanes in use, four per quad
  uint64_t laneMask = 0;  // bit l: lane l is in use
  bool fullBlock = false;
  const int8_t* dx = nullptr;
  const int8_t* dy = nullptr;
  const float* fdx = nullptr;
  const float* fdy = nullptr;
};

// The lane offsets of a full block, as integers and as floats.
struct BlockLaneTable {
  int8_t dx[kBatchLanes], dy[kBatchLanes];
  alignas(16) float fdx[kBatchLanes];
  alignas(16) float fdy[kBatchLanes];
  BlockLaneTable();
};
extern const BlockLaneTable kFullBlockLanes;

// The 64 lanes of the 8 x 8 block at (blockX, blockY).
inline LaneSet fullBlockLanes(int blockX, int blockY) {
  LaneSet lanes;
  lanes.originX = blockX;
  lanes.originY = blockY;
  lanes.count = kBatchLanes;
  lanes.laneMask = kAllLanes;
  lanes.fullBlock = true;
  lanes.dx = kFullBlockLanes.dx;
  lanes.dy = kFullBlockLanes.dy;
  lanes.fdx = kFullBlockLanes.fdx;
  lanes.fdy = kFullBlockLanes.fdy;
  return lanes;
}

// What the draw's later stages read, fixed per draw.
struct InterpolationNeeds {
  uint8_t fragCoord = 0xF;  // bit c: the pixel shader reads fragCoord component c
  bool depth = true;        // the output merger tests depth
};

// Fills the varyings of the layout, perspective-correct unless the primitive
// is affine, and the components of fragCoord (x + 0.5, y + 0.5, depth, 1/w)
// that are needed (depth also for the depth test); the others are left as
// they are.
void interpolate(const RasterPrimitive& primitive, const Plane* planes, const VaryingLayout& varyings,
                 const InterpolationNeeds& needs, const LaneSet& lanes, PixelBatch& batch);

}  // namespace gpu::pipeline
