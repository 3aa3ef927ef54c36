// Every plane is evaluated as (base + a dx) + b dy in floats, with base the
// plane at the pixel's block origin and (dx, dy) its offset in the block, per
// lane or per row of a full block alike, so both give the same bits;
// perspective-correct varyings are then multiplied by the lane's w = 1 / (1/w).
#include "interpolation.h"

#include <emmintrin.h>

#include "gpu/pipeline/plane_rows.h"

namespace gpu::pipeline {

namespace {

// A plane at the pixel centre of a block's origin, taken in double so large
// coordinates lose nothing.
float planeAtBlock(const Plane& plane, int blockX, int blockY) {
  return float(plane.c + plane.a * (blockX + 0.5) + plane.b * (blockY + 0.5));
}

// out[l] = plane at lane l, times w[l] when w is given.
void evaluatePlane(const Plane& plane, const LaneSet& lanes, const float* w, float* out) {
  const float fa = float(plane.a), fb = float(plane.b);
  if (lanes.fullBlock) {
    planeBlockRows(planeAtBlock(plane, lanes.originX, lanes.originY), fa, fb, w, out);
    return;
  }
  // Quads of any blocks: each from its own block's origin, as a full block would.
  const int mask = ~(kBlockWidth - 1);
  for (int q = 0; q < kQuadSlots; ++q) {
    const int top = quadSlotLane(q);
    if (((lanes.laneMask >> top) & 1) == 0) continue;
    const float base = planeAtBlock(plane, (lanes.originX + lanes.dx[top]) & mask, (lanes.originY + lanes.dy[top]) & mask);
    for (const int l : {top, top + kLaneRight, top + kLaneBelow, top + kLaneBelow + kLaneRight}) {
      const float v = base + fa * lanes.fdx[l] + fb * lanes.fdy[l];
      out[l] = w != nullptr ? v * w[l] : v;
    }
  }
}

// fragCoord x or y: the pixel centres along one axis (origin the block's x or
// y, the lanes' offsets on that axis).
void pixelCentresX(const LaneSet& lanes, float* __restrict fx) {
  if (lanes.fullBlock) {
    const __m128 x0 = _mm_set1_ps(float(lanes.originX) + 0.5f);
    const __m128 left = _mm_add_ps(x0, _mm_setr_ps(0, 1, 2, 3)), right = _mm_add_ps(x0, _mm_setr_ps(4, 5, 6, 7));
#pragma GCC unroll 8  // eight rows of stores, no counter
    for (int y = 0; y < kBlockWidth; ++y) {
      _mm_storeu_ps(fx + y * kBlockWidth, left);
      _mm_storeu_ps(fx + y * kBlockWidth + 4, right);
    }
    return;
  }
  const float fx0 = float(lanes.originX) + 0.5f;
  for (int l = 0; l < kBatchLanes; ++l) fx[l] = fx0 + float(lanes.dx[l]);
}

void pixelCentresY(const LaneSet& lanes, float* __restrict fy) {
  if (lanes.fullBlock) {
    const __m128 y0 = _mm_set1_ps(float(lanes.originY) + 0.5f);
#pragma GCC unroll 8
    for (int y = 0; y < kBlockWidth; ++y) {
      const __m128 row = _mm_add_ps(y0, _mm_set1_ps(float(y)));
      _mm_storeu_ps(fy + y * kBlockWidth, row);
      _mm_storeu_ps(fy + y * kBlockWidth + 4, row);
    }
    return;
  }
  const float fy0 = float(lanes.originY) + 0.5f;
  for (int l = 0; l < kBatchLanes; ++l) fy[l] = fy0 + float(lanes.dy[l]);
}

}  // namespace

BlockLaneTable::BlockLaneTable() {
  for (int lane = 0; lane < kBatchLanes; ++lane) {
    dx[lane] = int8_t(laneX(lane));
    dy[lane] = int8_t(laneY(lane));
    fdx[lane] = dx[lane];
    fdy[lane] = dy[lane];
  }
}

const BlockLaneTable kFullBlockLanes;

namespace {

// Depth, 1/w and the varyings: everything taken from the planes.
__attribute__((noinline)) void interpolatePlanes(const RasterPrimitive& primitive, const Plane* planes,
                                                 const VaryingLayout& varyings, const InterpolationNeeds& needs,
                                                 const LaneSet& lanes, PixelBatch& batch) {
  const bool perspective = !primitive.affine && varyings.count > 0;
  if ((needs.fragCoord & 0x4) || needs.depth) evaluatePlane(planes[kDepthPlane], lanes, nullptr, batch.fragCoord[2]);
  if ((needs.fragCoord & 0x8) || perspective) evaluatePlane(planes[kRhwPlane], lanes, nullptr, batch.fragCoord[3]);

  alignas(16) float w[kBatchLanes];
  if (perspective) {
    const float* rhw = batch.fragCoord[3];
    const __m128 one = _mm_set1_ps(1.0f);
    for (int l = 0; l < kBatchLanes; l += 4) _mm_store_ps(w + l, _mm_div_ps(one, _mm_loadu_ps(rhw + l)));
  }
  for (int k = 0; k < varyings.count; ++k) {
    evaluatePlane(planes[kFirstVaryingPlane + k], lanes, perspective ? w : nullptr,
                  batch.inputs[varyings.location[k]][varyings.component[k]]);
  }
}

}  // namespace

// The pixel centres first; a draw that reads nothing else (a full-screen pass
// on fragCoord alone) is done without the planes' set-up.
void interpolate(const RasterPrimitive& primitive, const Plane* planes, const VaryingLayout& varyings,
                 const InterpolationNeeds& needs, const LaneSet& lanes, PixelBatch& batch) {
  if (needs.fragCoord & 0x1) pixelCentresX(lanes, batch.fragCoord[0]);
  if (needs.fragCoord & 0x2) pixelCentresY(lanes, batch.fragCoord[1]);
  if ((needs.fragCoord & 0xC) != 0 || needs.depth || varyings.count > 0)
    interpolatePlanes(primitive, planes, varyings, needs, lanes, batch);
}

}  // namespace gpu::pipeline
