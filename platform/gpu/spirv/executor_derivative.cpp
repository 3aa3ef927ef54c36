// Screen-space derivatives from the 2x2 quads of a pixel batch: lanes 4q+0..3
// are the pixels (x, y), (x+1, y), (x, y+1), (x+1, y+1).  Fine derivatives
// differ per row or column of the quad; coarse ones are the quad's top-left
// differences, shared by its four lanes.  Outside pixel batches they are 0.
#include <cmath>

#include "executor.h"

namespace gpu::spirv {

namespace {

enum class Axis { X, Y };

template <int W>
void derivative(const float* __restrict v, float* __restrict d, Axis axis, bool fine) {
  if constexpr (W % 4 != 0) {
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) d[l] = 0.0f;
  } else {
    for (int q = 0; q < W; q += 4) {
      float v0 = v[q], v1 = v[q + 1], v2 = v[q + 2], v3 = v[q + 3];
      if (axis == Axis::X) {
        float top = v1 - v0, bottom = fine ? v3 - v2 : top;
        d[q] = top; d[q + 1] = top; d[q + 2] = bottom; d[q + 3] = bottom;
      } else {
        float left = v2 - v0, right = fine ? v3 - v1 : left;
        d[q] = left; d[q + 1] = right; d[q + 2] = left; d[q + 3] = right;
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
