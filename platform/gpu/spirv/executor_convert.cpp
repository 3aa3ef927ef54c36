// Conversions between float and integer.  Float to integer truncates, clamps
// to the target's range and turns NaN into 0, as Direct3D hardware does.
#include "executor.h"

namespace gpu::spirv::GPU_SPIRV_LANE_ISA {

namespace {

inline int32_t floatToInt(float x) {
  if (!(x == x)) return 0;
  if (x >= 2147483648.0f) return 2147483647;
  if (x <= -2147483648.0f) return static_cast<int32_t>(0x80000000u);
  return static_cast<int32_t>(x);
}

inline uint32_t floatToUint(float x) {
  if (!(x > 0.0f)) return 0;  // also NaN
  if (x >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(x);
}

}  // namespace

template <int W>
void execConvert(const Op& op, Frame& f) {
  switch (op.kind) {
    case OpKind::FToS: unaryRows<W, float, int32_t>(op, f, floatToInt); break;
    case OpKind::FToU: unaryRows<W, float, uint32_t>(op, f, floatToUint); break;
    case OpKind::SToF:
      unaryRows<W, int32_t, float>(op, f, [](int32_t a) { return static_cast<float>(a); });
      break;
    case OpKind::UToF:
      // Both halves convert exactly and the sum rounds once, so this is the
      // correctly rounded conversion, in a form that vectorises without
      // unsigned conversion instructions.
      unaryRows<W, uint32_t, float>(op, f, [](uint32_t a) {
        return static_cast<float>(static_cast<int32_t>(a >> 16)) * 65536.0f +
               static_cast<float>(static_cast<int32_t>(a & 0xFFFFu));
      });
      break;
    default: unexpectedOp("convert", op.kind);
  }
}

GPU_SPIRV_INSTANTIATE(execConvert)

}  // namespace gpu::spirv::GPU_SPIRV_LANE_ISA
