// Every plane is evaluated as (base + a dx) + b dy in floats, per lane or per
// row of a full block alike, so both give the same bits; perspective-correct
// varyings are then multiplied by the lane's w = 1 / (1/w).
#include "interpolation.h"

#include <emmintrin.h>

namespace gpu::pipeline {

namespace {

// Pixel offsets of the lanes within a block, held as small integers for addressing and as floats
// for the plane arithmetic, so no batch has to convert them. The float arrays are aligned to 16
// bytes, the size of one four-lane register.
struct BlockLaneTable {
  int8_t dx[kBatchLanes], dy[kBatchLanes];
  alignas(16) float fdx[kBatchLanes];
  alignas(16) float fdy[kBatchLanes];
  BlockLaneTable() {
    for (int lane = 0; lane < kBatchLanes; ++lane) {
      dx[lane] = int8_t(laneX(lane));
      dy[lane] = int8_t(laneY(lane));
      fdx[lane] = dx[lane];
      fdy[lane] = dy[lane];
    }
  }
};

// fullBlockLanes hands out pointers into this one table, so a LaneSet owns nothing and can be
// copied freely.
const BlockLaneTable kBlockLanes;

// A plane at the lane origin's pixel centre, taken in double so large
// coordinates lose nothing, and its steps per pixel.
struct PlaneSteps {
  __m128 base, a, b;
};

PlaneSteps stepsOf(const Plane& plane, const LaneSet& lanes) {
  // Moving the plane to the lane origin first leaves only small offsets to the float steps. With a
  // = 0.5, b = 0, c = 1 and originX = 8, base is 1 + 0.5 * 8.5 = 5.25, and dx = 3 then gives 6.75,
  // the plane's value at x = 11.5.
  const double cx = lanes.originX + 0.5, cy = lanes.originY + 0.5;
  return PlaneSteps{_mm_set1_ps(float(plane.c + plane.a * cx + plane.b * cy)), _mm_set1_ps(float(plane.a)),
                    _mm_set1_ps(float(plane.b))};
}

// out[l] = plane at lane l, times w[l] when w is given.
void evaluatePlane(const Plane& plane, const LaneSet& lanes, const float* w, float* out) {
  const PlaneSteps p = stepsOf(plane, lanes);
  if (lanes.fullBlock) {
    // base + a dx is the same in every row, so it is computed once for the eight columns. b dy has
    // to be added last, as in the per-lane loop below: another grouping could round differently,
    // and the two paths would no longer agree bit for bit.
    const __m128 left = _mm_add_ps(p.base, _mm_mul_ps(p.a, _mm_setr_ps(0, 1, 2, 3)));
    const __m128 right = _mm_add_ps(p.base, _mm_mul_ps(p.a, _mm_setr_ps(4, 5, 6, 7)));
    for (int y = 0; y < kBlockWidth; ++y) {
      const __m128 by = _mm_mul_ps(p.b, _mm_set1_ps(float(y)));
      float* row = out + y * kBlockWidth;
      __m128 v0 = _mm_add_ps(left, by), v1 = _mm_add_ps(right, by);
      if (w != nullptr) {
        v0 = _mm_mul_ps(v0, _mm_loadu_ps(w + y * kBlockWidth));
        v1 = _mm_mul_ps(v1, _mm_loadu_ps(w + y * kBlockWidth + 4));
      }
      _mm_storeu_ps(row, v0);
      _mm_storeu_ps(row + 4, v1);
    }
    return;
  }
  // Runs over kBatchLanes, not lanes.count, so fdx, fdy, out and a given w must all span the whole
  // batch.
  for (int l = 0; l < kBatchLanes; l += 4) {
    const __m128 ax = _mm_mul_ps(p.a, _mm_loadu_ps(lanes.fdx + l));
    const __m128 by = _mm_mul_ps(p.b, _mm_loadu_ps(lanes.fdy + l));
    __m128 v = _mm_add_ps(_mm_add_ps(p.base, ax), by);
    if (w != nullptr) v = _mm_mul_ps(v, _mm_loadu_ps(w + l));
    _mm_storeu_ps(out + l, v);
  }
}

// fragCoord x and y: the pixel centres.
void pixelCentres(const LaneSet& lanes, float* __restrict fx, float* __restrict fy) {
  const __m128 x0 = _mm_set1_ps(float(lanes.originX) + 0.5f), y0 = _mm_set1_ps(float(lanes.originY) + 0.5f);
  if (lanes.fullBlock) {
    const __m128 left = _mm_add_ps(x0, _mm_setr_ps(0, 1, 2, 3)), right = _mm_add_ps(x0, _mm_setr_ps(4, 5, 6, 7));
    for (int y = 0; y < kBlockWidth; ++y) {
      // y is constant along a row, while the x values in left and right serve every row unchanged.
      const __m128 row = _mm_add_ps(y0, _mm_set1_ps(float(y)));
      _mm_storeu_ps(fx + y * kBlockWidth, left);
      _mm_storeu_ps(fx + y * kBlockWidth + 4, right);
      _mm_storeu_ps(fy + y * kBlockWidth, row);
      _mm_storeu_ps(fy + y * kBlockWidth + 4, row);
    }
    return;
  }
  for (int l = 0; l < kBatchLanes; l += 4) {
    _mm_storeu_ps(fx + l, _mm_add_ps(x0, _mm_loadu_ps(lanes.fdx + l)));
    _mm_storeu_ps(fy + l, _mm_add_ps(y0, _mm_loadu_ps(lanes.fdy + l)));
  }
}

}  // namespace

LaneSet fullBlockLanes(int blockX, int blockY) {
  LaneSet lanes;
  lanes.originX = blockX;
  lanes.originY = blockY;
  lanes.count = kBatchLanes;
  lanes.laneMask = kAllLanes;
  lanes.fullBlock = true;
  lanes.dx = kBlockLanes.dx;
  lanes.dy = kBlockLanes.dy;
  lanes.fdx = kBlockLanes.fdx;
  lanes.fdy = kBlockLanes.fdy;
  return lanes;
}

void interpolate(const RasterPrimitive& primitive, const Plane* planes, const VaryingLayout& varyings,
                 const InterpolationNeeds& needs, const LaneSet& lanes, PixelBatch& batch) {
  const bool perspective = !primitive.affine && varyings.count > 0;
  if (needs.fragCoord) pixelCentres(lanes, batch.fragCoord[0], batch.fragCoord[1]);
  if (needs.fragCoord || needs.depth) evaluatePlane(planes[kDepthPlane], lanes, nullptr, batch.fragCoord[2]);
  // 1/w is stored in the batch even when the shader does not need fragCoord, because the division
  // below reads it from there.
  if (needs.fragCoord || perspective) evaluatePlane(planes[kRhwPlane], lanes, nullptr, batch.fragCoord[3]);

  alignas(16) float w[kBatchLanes];
  if (perspective) {
    const float* rhw = batch.fragCoord[3];
    const __m128 one = _mm_set1_ps(1.0f);
    // One division per lane serves all the varyings. Where 1/w is 0.25, w is 4, and a varying
    // whose plane evaluates to 0.5 there comes out as 2.
    for (int l = 0; l < kBatchLanes; l += 4) _mm_store_ps(w + l, _mm_div_ps(one, _mm_loadu_ps(rhw + l)));
  }
  for (int k = 0; k < varyings.count; ++k) {
    // Varying planes follow the fixed ones in layout order; location and component only choose
    // where the result goes. An affine primitive passes null, so its plane values are used as they
    // are.
    evaluatePlane(planes[kFirstVaryingPlane + k], lanes, perspective ? w : nullptr,
                  batch.inputs[varyings.location[k]][varyings.component[k]]);
  }
}

}  // namespace gpu::pipeline
