// The widest float vector of the build being compiled (SSE2, AVX2 or AVX-512),
// for the lane loops that must keep their operands' order.  Of two NaNs a sum
// or product gives its first operand's; the compiler may swap the operands of
// a commutative operation, so the add and multiply are written as
// instructions.  Subtraction and division do not commute: intrinsics do.
// Internal to the SPIR-V executor's element-wise families.
#pragma once

#include <immintrin.h>

namespace gpu::spirv::GPU_SPIRV_LANE_ISA {

#if defined(__AVX512F__)
using LaneVector = __m512;
inline LaneVector loadVector(const float* p) { return _mm512_loadu_ps(p); }
inline void storeVector(float* p, LaneVector v) { _mm512_storeu_ps(p, v); }
inline LaneVector broadcastVector(float x) { return _mm512_set1_ps(x); }
inline LaneVector addInOrder(LaneVector x, LaneVector y) {
  LaneVector sum;
  asm("vaddps %2, %1, %0" : "=v"(sum) : "v"(x), "vm"(y));
  return sum;
}
inline LaneVector multiplyInOrder(LaneVector x, LaneVector y) {
  LaneVector product;
  asm("vmulps %2, %1, %0" : "=v"(product) : "v"(x), "vm"(y));
  return product;
}
inline LaneVector subtract(LaneVector x, LaneVector y) { return _mm512_sub_ps(x, y); }
inline LaneVector divide(LaneVector x, LaneVector y) { return _mm512_div_ps(x, y); }
#elif defined(__AVX__)
using LaneVector = __m256;
inline LaneVector loadVector(const float* p) { return _mm256_loadu_ps(p); }
inline void storeVector(float* p, LaneVector v) { _mm256_storeu_ps(p, v); }
inline LaneVector broadcastVector(float x) { return _mm256_set1_ps(x); }
inline LaneVector addInOrder(LaneVector x, LaneVector y) {
  LaneVector sum;
  asm("vaddps %2, %1, %0" : "=x"(sum) : "x"(x), "xm"(y));
  return sum;
}
inline LaneVector multiplyInOrder(LaneVector x, LaneVector y) {
  LaneVector product;
  asm("vmulps %2, %1, %0" : "=x"(product) : "x"(x), "xm"(y));
  return product;
}
inline LaneVector subtract(LaneVector x, LaneVector y) { return _mm256_sub_ps(x, y); }
inline LaneVector divide(LaneVector x, LaneVector y) { return _mm256_div_ps(x, y); }
#else
using LaneVector = __m128;
inline LaneVector loadVector(const float* p) { return _mm_loadu_ps(p); }
inline void storeVector(float* p, LaneVector v) { _mm_storeu_ps(p, v); }
inline LaneVector broadcastVector(float x) { return _mm_set1_ps(x); }
inline LaneVector addInOrder(LaneVector x, LaneVector y) {
  asm("addps %1, %0" : "+x"(x) : "x"(y));  // a memory operand would have to be aligned
  return x;
}
inline LaneVector multiplyInOrder(LaneVector x, LaneVector y) {
  asm("mulps %1, %0" : "+x"(x) : "x"(y));
  return x;
}
inline LaneVector subtract(LaneVector x, LaneVector y) { return _mm_sub_ps(x, y); }
inline LaneVector divide(LaneVector x, LaneVector y) { return _mm_div_ps(x, y); }
#endif

constexpr int kVectorLanes = sizeof(LaneVector) / sizeof(float);

}  // namespace gpu::spirv::GPU_SPIRV_LANE_ISA
