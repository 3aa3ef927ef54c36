// A 4-lane SIMD vector over SSE2, the baseline of both deliverables.  Only for
// translation units built for the baseline CPU: simd8.h is its AVX2 twin with
// the same operations, so code written against either compiles for both.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace gpu {
namespace simd4 {

#define GPU_SIMD_INLINE inline __attribute__((always_inline))
#define GPU_SIMD_INLINE_LAMBDA __attribute__((always_inline))

constexpr int kLanes = 4;

struct F {
  __m128 v;
};
struct I {
  __m128i v;
};

GPU_SIMD_INLINE F load(const float* p) { return {_mm_loadu_ps(p)}; }
// The floats' bits, for comparing them bitwise.
GPU_SIMD_INLINE I loadBits(const float* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
// Lane k holds lane(k).
template <class Lane>
GPU_SIMD_INLINE F fromLanes(Lane&& lane) {
  return {_mm_setr_ps(lane(0), lane(1), lane(2), lane(3))};
}
GPU_SIMD_INLINE void store(float* p, F a) { _mm_storeu_ps(p, a.v); }
GPU_SIMD_INLINE void store(int32_t* p, I a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v); }
GPU_SIMD_INLINE F splat(float x) { return {_mm_set1_ps(x)}; }
GPU_SIMD_INLINE I splat(int32_t x) { return {_mm_set1_epi32(x)}; }
GPU_SIMD_INLINE I iota() { return {_mm_setr_epi32(0, 1, 2, 3)}; }
// Lane k holds k * step.
GPU_SIMD_INLINE I steps(int32_t step) { return {_mm_setr_epi32(0, step, 2 * step, 3 * step)}; }
GPU_SIMD_INLINE float first(F a) { return _mm_cvtss_f32(a.v); }
GPU_SIMD_INLINE int32_t first(I a) { return _mm_cvtsi128_si32(a.v); }

GPU_SIMD_INLINE F operator+(F a, F b) { return {_mm_add_ps(a.v, b.v)}; }
GPU_SIMD_INLINE F operator-(F a, F b) { return {_mm_sub_ps(a.v, b.v)}; }
GPU_SIMD_INLINE F operator*(F a, F b) { return {_mm_mul_ps(a.v, b.v)}; }
// As the instructions: the second operand when either is NaN.
GPU_SIMD_INLINE F min(F a, F b) { return {_mm_min_ps(a.v, b.v)}; }
GPU_SIMD_INLINE F max(F a, F b) { return {_mm_max_ps(a.v, b.v)}; }
GPU_SIMD_INLINE I truncate(F a) { return {_mm_cvttps_epi32(a.v)}; }
GPU_SIMD_INLINE F toFloat(I a) { return {_mm_cvtepi32_ps(a.v)}; }
// Comparisons give all ones (-1) in lanes where they hold.
GPU_SIMD_INLINE I less(F a, F b) { return {_mm_castps_si128(_mm_cmplt_ps(a.v, b.v))}; }
GPU_SIMD_INLINE I equal(F a, F b) { return {_mm_castps_si128(_mm_cmpeq_ps(a.v, b.v))}; }

// floor(a) for |a| < 2^31: truncated, then one less where that went up.
GPU_SIMD_INLINE I floorToInt(F a) {
  __m128i t = _mm_cvttps_epi32(a.v);
  return {_mm_add_epi32(t, _mm_castps_si128(_mm_cmplt_ps(a.v, _mm_cvtepi32_ps(t))))};
}

GPU_SIMD_INLINE I operator+(I a, I b) { return {_mm_add_epi32(a.v, b.v)}; }
GPU_SIMD_INLINE I operator-(I a, I b) { return {_mm_sub_epi32(a.v, b.v)}; }
GPU_SIMD_INLINE I operator&(I a, I b) { return {_mm_and_si128(a.v, b.v)}; }
GPU_SIMD_INLINE I operator|(I a, I b) { return {_mm_or_si128(a.v, b.v)}; }
GPU_SIMD_INLINE I operator^(I a, I b) { return {_mm_xor_si128(a.v, b.v)}; }
template <int Bits>
GPU_SIMD_INLINE I shiftRight(I a) {  // arithmetic
  return {_mm_srai_epi32(a.v, Bits)};
}
GPU_SIMD_INLINE I shiftLeft(I a, int bits) { return {_mm_sll_epi32(a.v, _mm_cvtsi32_si128(bits))}; }
GPU_SIMD_INLINE I greater(I a, I b) { return {_mm_cmpgt_epi32(a.v, b.v)}; }
GPU_SIMD_INLINE I equal(I a, I b) { return {_mm_cmpeq_epi32(a.v, b.v)}; }
// mask ? a : b, for masks of all ones or zeros per lane.
GPU_SIMD_INLINE I select(I mask, I a, I b) {
  return {_mm_or_si128(_mm_and_si128(mask.v, a.v), _mm_andnot_si128(mask.v, b.v))};
}
// Low 32 bits of a * b per lane (SSE2 multiplies only even lanes to 64 bits).
GPU_SIMD_INLINE I multiply(I a, int32_t b) {
  __m128i bv = _mm_set1_epi32(b);
  __m128i even = _mm_mul_epu32(a.v, bv);
  __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a.v, 32), bv);
  return {_mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                             _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)))};
}
// One bit per lane, lane 0 lowest.
GPU_SIMD_INLINE unsigned bits(I mask) { return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(mask.v))); }

}  // namespace simd4
}  // namespace gpu
