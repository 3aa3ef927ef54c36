// The lane-group fetch for CPUs with AVX-512 (F, VL, DQ), 64-bit builds only:
// the AVX2 kernels' groups of 8 lanes, with the span's arithmetic on 512-bit
// registers.  Built with those extensions and no contraction into fused
// multiply-adds; entered only after the CPU check in texture_lanes.cpp.  The
// floats are the AVX2 kernels' own: the same products and sums in the same
// order, only four lanes to a register where AVX2 has two.
#include "simd8.h"
#include "texture_lanes_kernels.h"

namespace gpu {
namespace lanes {
namespace avx512 {

namespace V = gpu::simd8;

#include "texture_lanes_avx2_isa.h"

// The low 256 bits, the register itself (the intrinsic cast makes up an
// uninitialised upper half the compiler then warns of).
GPU_SIMD_INLINE __m256 lowHalf(__m512 x) { return __builtin_shufflevector(x, x, 0, 1, 2, 3, 4, 5, 6, 7); }

struct Isa : Avx2Isa {
  // The four weights of a span, in every lane.
  struct SpanWeights {
    __m512 w00, w10, w01, w11;
  };
  static GPU_SIMD_INLINE SpanWeights spanWeights(float a, float b) {
    return {_mm512_set1_ps((1.0f - a) * (1.0f - b)), _mm512_set1_ps(a * (1.0f - b)), _mm512_set1_ps((1.0f - a) * b),
            _mm512_set1_ps(a * b)};
  }

  // Lanes 4h .. 4h + 3 in one register: columns 4h .. 4h + 3 and one on of each
  // row, two overlapping loads.  Lane k's component c is then element 4k + c
  // of the pair of registers, and one two-register permute gathers two
  // components of all 8 lanes.
  static GPU_SIMD_INLINE void span(const float* row0, const float* row1, const SpanWeights& w, V::F rgba[4]) {
    __m512 r[2];
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      __m512 x = _mm512_mul_ps(_mm512_loadu_ps(row0 + 16 * h), w.w00);
      x = _mm512_add_ps(x, _mm512_mul_ps(_mm512_loadu_ps(row0 + 16 * h + 4), w.w10));
      x = _mm512_add_ps(x, _mm512_mul_ps(_mm512_loadu_ps(row1 + 16 * h), w.w01));
      r[h] = _mm512_add_ps(x, _mm512_mul_ps(_mm512_loadu_ps(row1 + 16 * h + 4), w.w11));
    }
    const __m512i redGreen = _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29);
    const __m512i blueAlpha = _mm512_add_epi32(redGreen, _mm512_set1_epi32(2));
    const __m512 rg = _mm512_permutex2var_ps(r[0], redGreen, r[1]);
    const __m512 ba = _mm512_permutex2var_ps(r[0], blueAlpha, r[1]);
    rgba[0] = {lowHalf(rg)};
    rgba[1] = {_mm512_extractf32x8_ps(rg, 1)};
    rgba[2] = {lowHalf(ba)};
    rgba[3] = {_mm512_extractf32x8_ps(ba, 1)};
  }
};

}  // namespace avx512
}  // namespace lanes
}  // namespace gpu

#define GPU_LANES_NAMESPACE avx512
#include "texture_lanes_body.h"

namespace gpu {
namespace lanes {

namespace {
constexpr Kernels kAvx512Kernels{avx512::kLanes, avx512::kernelTable<false>(), avx512::kernelTable<true>()};
}

const Kernels& avx512Kernels() { return kAvx512Kernels; }

}  // namespace lanes
}  // namespace gpu
