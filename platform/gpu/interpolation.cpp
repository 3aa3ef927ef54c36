#include "interpolation.h"

namespace gpu::pipeline {

namespace {

struct BlockLaneTable {
  int8_t dx[kBatchLanes], dy[kBatchLanes];
  float fdx[kBatchLanes], fdy[kBatchLanes];
  BlockLaneTable() {
    for (int lane = 0; lane < kBatchLanes; ++lane) {
      const int quad = lane / 4, corner = lane % 4;
      dx[lane] = int8_t((quad % 4) * 2 + (corner & 1));
      dy[lane] = int8_t((quad / 4) * 2 + (corner >> 1));
      fdx[lane] = dx[lane];
      fdy[lane] = dy[lane];
    }
  }
};

const BlockLaneTable kBlockLanes;

// value[l] = base + a dx[l] + b dy[l]: the plane at each lane.  base is taken
// at the lane origin's pixel centre in double, so large coordinates lose nothing.
// All kBatchLanes lanes are computed (lanes past the batch's count are unused):
// a fixed trip count and unaliased pointers let the compiler vectorise at -O2.
inline void evaluatePlane(const Plane& plane, const LaneSet& lanes, float* __restrict out) {
  const double cx = lanes.originX + 0.5, cy = lanes.originY + 0.5;
  const float base = float(plane.c + plane.a * cx + plane.b * cy);
  const float a = float(plane.a), b = float(plane.b);
  const float* __restrict fdx = lanes.fdx;
  const float* __restrict fdy = lanes.fdy;
  for (int l = 0; l < kBatchLanes; ++l) out[l] = base + a * fdx[l] + b * fdy[l];
}

inline void multiply(float* __restrict values, const float* __restrict by) {
  for (int l = 0; l < kBatchLanes; ++l) values[l] *= by[l];
}

}  // namespace

LaneSet fullBlockLanes(int blockX, int blockY) {
  LaneSet lanes;
  lanes.originX = blockX;
  lanes.originY = blockY;
  lanes.count = kBatchLanes;
  lanes.dx = kBlockLanes.dx;
  lanes.dy = kBlockLanes.dy;
  lanes.fdx = kBlockLanes.fdx;
  lanes.fdy = kBlockLanes.fdy;
  return lanes;
}

void interpolate(const RasterPrimitive& primitive, const Plane* planes, const VaryingLayout& varyings,
                 const LaneSet& lanes, PixelBatch& batch) {
  const float x0 = float(lanes.originX) + 0.5f, y0 = float(lanes.originY) + 0.5f;
  {
    float* __restrict fx = batch.fragCoord[0];
    float* __restrict fy = batch.fragCoord[1];
    const float* __restrict fdx = lanes.fdx;
    const float* __restrict fdy = lanes.fdy;
    for (int l = 0; l < kBatchLanes; ++l) {
      fx[l] = x0 + fdx[l];
      fy[l] = y0 + fdy[l];
    }
  }
  evaluatePlane(planes[kDepthPlane], lanes, batch.fragCoord[2]);
  evaluatePlane(planes[kRhwPlane], lanes, batch.fragCoord[3]);

  if (primitive.affine) {
    for (int k = 0; k < varyings.count; ++k) {
      evaluatePlane(planes[kFirstVaryingPlane + k], lanes,
                    batch.inputs[varyings.location[k]][varyings.component[k]]);
    }
    return;
  }
  alignas(64) float w[kBatchLanes];
  const float* __restrict rhw = batch.fragCoord[3];
  for (int l = 0; l < kBatchLanes; ++l) w[l] = 1.0f / rhw[l];
  for (int k = 0; k < varyings.count; ++k) {
    float* out = batch.inputs[varyings.location[k]][varyings.component[k]];
    evaluatePlane(planes[kFirstVaryingPlane + k], lanes, out);
    multiply(out, w);
  }
}

}  // namespace gpu::pipeline
