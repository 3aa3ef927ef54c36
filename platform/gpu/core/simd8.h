// An 8-lane SIMD vector over AVX2: the twin of simd4.h with the same operations.
// Only for translation units compiled with -mavx2 (and no FMA contraction),
// which the texture unit enters after checking the CPU at start-up.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace gpu {
namespace simd8 {

#define GPU_SIMD_INLINE inline __attribute__((always_inline))
#define GPU_SIMD_INLINE_LAMBDA __attribute__((always_inline))

constexpr int kLanes = 8;

struct F {
  __m256 v;
};
struct I {
  __m256i v;
};

GPU_SIMD_INLINE F load(const float* p) { return {_mm256_loadu_ps(p)}; }
// The floats' bits, for comparing them bitwise.
GPU_SIMD_INLINE I loadBits(const float* p) { return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))}; }
// Lane k holds lane(k).
template <class Lane>
GPU_SIMD_INLINE F fromLanes(Lane&& lane) {
  return {_mm256_setr_ps(lane(0), lane(1), lane(2), lane(3), lane(4), lane(5), lane(6), lane(7))};
}
GPU_SIMD_INLINE void store(float* p, F a) { _mm256_storeu_ps(p, a.v); }
GPU_SIMD_INLINE void store(int32_t* p, I a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a.v); }
GPU_SIMD_INLINE F splat(float x) { return {_mm256_set1_ps(x)}; }
GPU_SIMD_INLINE I splat(int32_t x) { return {_mm256_set1_epi32(x)}; }
GPU_SIMD_INLINE I iota() { return {_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)}; }
// Lane k holds k * step.
GPU_SIMD_INLINE I steps(int32_t step) {
  return {_mm256_setr_epi32(0, step, 2 * step, 3 * step, 4 * step, 5 * step, 6 * step, 7 * step)};
}
GPU_SIMD_INLINE float first(F a) { return _mm256_cvtss_f32(a.v); }
GPU_SIMD_INLINE int32_t first(I a) { return _mm_cvtsi128_si32(_mm256_castsi256_si128(a.v)); }

GPU_SIMD_INLINE F operator+(F a, F b) { return {_mm256_add_ps(a.v, b.v)}; }
GPU_SIMD_INLINE F operator-(F a, F b) { return {_mm256_sub_ps(a.v, b.v)}; }
GPU_SIMD_INLINE F operator*(F a, F b) { return {_mm256_mul_ps(a.v, b.v)}; }
// As the instructions: the second operand when either is NaN.
GPU_SIMD_INLINE F min(F a, F b) { return {_mm256_min_ps(a.v, b.v)}; }
GPU_SIMD_INLINE F max(F a, F b) { return {_mm256_max_ps(a.v, b.v)}; }
GPU_SIMD_INLINE I truncate(F a) { return {_mm256_cvttps_epi32(a.v)}; }
GPU_SIMD_INLINE F toFloat(I a) { return {_mm256_cvtepi32_ps(a.v)}; }
// Comparisons give all ones (-1) in lanes where they hold (ordered: false for NaN).
GPU_SIMD_INLINE I less(F a, F b) { return {_mm256_castps_si256(_mm256_cmp_ps(a.v, b.v, _CMP_LT_OS))}; }
GPU_SIMD_INLINE I equal(F a, F b) { return {_mm256_castps_si256(_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ))}; }

// floor(a) for |a| < 2^31 (rounded toward minus infinity, then converted exactly).
GPU_SIMD_INLINE I floorToInt(F a) {
  return {_mm256_cvttps_epi32(_mm256_round_ps(a.v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC))};
}

GPU_SIMD_INLINE I operator+(I a, I b) { return {_mm256_add_epi32(a.v, b.v)}; }
GPU_SIMD_INLINE I operator-(I a, I b) { return {_mm256_sub_epi32(a.v, b.v)}; }
GPU_SIMD_INLINE I operator&(I a, I b) { return {_mm256_and_si256(a.v, b.v)}; }
GPU_SIMD_INLINE I operator|(I a, I b) { return {_mm256_or_si256(a.v, b.v)}; }
GPU_SIMD_INLINE I operator^(I a, I b) { return {_mm256_xor_si256(a.v, b.v)}; }
template <int Bits>
GPU_SIMD_INLINE I shiftRight(I a) {  // arithmetic
  return {_mm256_srai_epi32(a.v, Bits)};
}
GPU_SIMD_INLINE I shiftLeft(I a, int bits) { return {_mm256_sll_epi32(a.v, _mm_cvtsi32_si128(bits))}; }
GPU_SIMD_INLINE I greater(I a, I b) { return {_mm256_cmpgt_epi32(a.v, b.v)}; }
GPU_SIMD_INLINE I equal(I a, I b) { return {_mm256_cmpeq_epi32(a.v, b.v)}; }
// mask ? a : b, for masks of all ones or zeros per lane.
GPU_SIMD_INLINE I select(I mask, I a, I b) { return {_mm256_blendv_epi8(b.v, a.v, mask.v)}; }
GPU_SIMD_INLINE I multiply(I a, int32_t b) { return {_mm256_mullo_epi32(a.v, _mm256_set1_epi32(b))}; }
// One bit per lane, lane 0 lowest.
GPU_SIMD_INLINE unsigned bits(I mask) { return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(mask.v))); }

}  // namespace simd8
}  // namespace gpu
