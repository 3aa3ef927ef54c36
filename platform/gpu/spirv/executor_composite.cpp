// Moves of whole rows: composite construction, extraction, insertion and
// swizzles all become row copies at analysis; masked copies carry values out
// of loops and into variables.
#include "executor.h"

namespace gpu::spirv {

template <int W>
void execComposite(const Op& op, Frame& f) {
  switch (op.kind) {
    case OpKind::Copy:
      std::memcpy(rowF<W>(f, op.dst), rowF<W>(f, op.a), sizeof(float) * W * op.rows);
      break;
    case OpKind::MaskedCopy: copyRowsMasked<W>(f, op.dst, op.a, op.rows, f.mask); break;
    case OpKind::Broadcast: {
      const float* src = rowF<W>(f, op.a);
      for (uint32_t r = 0; r < op.rows; ++r) std::memcpy(rowF<W>(f, op.dst + r), src, sizeof(float) * W);
      break;
    }
    default: unexpectedOp("composite", op.kind);
  }
}

GPU_SPIRV_INSTANTIATE(execComposite)

}  // namespace gpu::spirv
