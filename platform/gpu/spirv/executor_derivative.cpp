// Screen-space derivatives from the 2x2 quads of a pixel batch (lanes.h): the
// quad of top-left lane l is l, l + 1 (right), l + 8 (below), l + 9.  Fine
// derivatives differ per row or column of the quad; coarse ones are the quad's
// top-left differences, shared by its four lanes.  Outside pixel batches
// (fewer lanes than two block rows) they are 0.
#include <cmath>

#include "executor.h"

namespace gpu::spirv {

namespace {

enum class Axis { X, Y };

constexpr int kTwoRows = 2 * kBlockWidth;

template <int W>
void derivative(const float* __restrict v, float* __restrict d, Axis axis, bool fine) {
  if constexpr (W % kTwoRows != 0) {
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) d[l] = 0.0f;
  } else {
    for (int rows = 0; rows < W; rows += kTwoRows) {
      for (int x = 0; x < kBlockWidth; x += 2) {
        const int q0 = rows + x, q1 = q0 + kLaneRight, q2 = q0 + kLaneBelow, q3 = q2 + kLaneRight;
        const float v0 = v[q0], v1 = v[q1], v2 = v[q2], v3 = v[q3];
        if (axis == Axis::X) {
          const float top = v1 - v0, bottom = fine ? v3 - v2 : top;
          d[q0] = top; d[q1] = top; d[q2] = bottom; d[q3] = bottom;
        } else {
          const float left = v2 - v0, right = fine ? v3 - v1 : left;
          d[q0] = left; d[q1] = right; d[q2] = left; d[q3] = right;
        }
      }
    }
  }
}

template <int W>
void derivativeRows(const Op& op, Frame& f, Axis axis, bool fine) {
  for (uint32_t r = 0; r < op.rows; ++r)
    derivative<W>(rowF<W>(f, op.a + r), rowF<W>(f, op.dst + r), axis, fine);
}

template <int W>
void fwidthRows(const Op& op, Frame& f, bool fine) {
  alignas(64) float dy[W];
  for (uint32_t r = 0; r < op.rows; ++r) {
    float* d = rowF<W>(f, op.dst + r);
    const float* v = rowF<W>(f, op.a + r);
    derivative<W>(v, d, Axis::X, fine);
    derivative<W>(v, dy, Axis::Y, fine);
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) d[l] = std::fabs(d[l]) + std::fabs(dy[l]);
  }
}

}  // namespace

template <int W>
void execDerivative(const Op& op, Frame& f) {
  switch (op.kind) {
    case OpKind::DPdxFine: derivativeRows<W>(op, f, Axis::X, true); break;
    case OpKind::DPdyFine: derivativeRows<W>(op, f, Axis::Y, true); break;
    case OpKind::DPdxCoarse: derivativeRows<W>(op, f, Axis::X, false); break;
    case OpKind::DPdyCoarse: derivativeRows<W>(op, f, Axis::Y, false); break;
    case OpKind::FwidthFine: fwidthRows<W>(op, f, true); break;
    case OpKind::FwidthCoarse: fwidthRows<W>(op, f, false); break;
    default: unexpectedOp("derivative", op.kind);
  }
}

GPU_SPIRV_INSTANTIATE(execDerivative)

}  // namespace gpu::spirv
