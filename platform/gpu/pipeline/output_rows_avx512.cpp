// The AVX-512 build of the float4 block writer (output_rows.h), 64-bit build
// only: a pair of rows' 16 lanes of each channel in one vector, turned into 16
// texels in registers.  It only moves bits; the scaled writer first
// multiplies each vector by its component's number.  The unorm8 writer encodes
// a pair of rows' 16 lanes of each channel at once, with the AVX2 build's
// operations.
#include <immintrin.h>

#include "gpu/pipeline/output_rows.h"

namespace gpu::pipeline {

namespace {

// The rows of pair p (rows 2p and 2p + 1) asked for in rows.
inline unsigned pairRows(unsigned rows, int p) { return (rows >> (2 * p)) & 3u; }

}  // namespace

namespace {

// x * k with x the first operand (of two NaNs, x's), written out: the
// compiler may swap a product's operands.
inline __m512 scaled(__m512 x, __m512 k) {
  __m512 product;
  asm("vmulps %2, %1, %0" : "=v"(product) : "v"(x), "v"(k));
  return product;
}

}  // namespace

void storeBlockFloat4ScaledAvx512(const LaneRows& src, const float scale[4], uint8_t* first, size_t pitch) {
  const __m512i lowLanes = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i highLanes = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  const __m512i lowTexels = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
  const __m512i highTexels = _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15);
  const __m512 kr = _mm512_set1_ps(scale[0]), kg = _mm512_set1_ps(scale[1]);
  const __m512 kb = _mm512_set1_ps(scale[2]), ka = _mm512_set1_ps(scale[3]);
#pragma GCC unroll 4
  for (int p = 0; p < kBlockWidth / 2; ++p) {
    const int l = 2 * p * kBlockWidth;
    const __m512 r = scaled(_mm512_loadu_ps(&src[0][l]), kr), g = scaled(_mm512_loadu_ps(&src[1][l]), kg);
    const __m512 b = scaled(_mm512_loadu_ps(&src[2][l]), kb), a = scaled(_mm512_loadu_ps(&src[3][l]), ka);
    const __m512d rgUpper = _mm512_castps_pd(_mm512_permutex2var_ps(r, lowLanes, g));
    const __m512d baUpper = _mm512_castps_pd(_mm512_permutex2var_ps(b, lowLanes, a));
    const __m512d rgLower = _mm512_castps_pd(_mm512_permutex2var_ps(r, highLanes, g));
    const __m512d baLower = _mm512_castps_pd(_mm512_permutex2var_ps(b, highLanes, a));
    double* upper = reinterpret_cast<double*>(first + size_t(2 * p) * pitch);
    double* lower = reinterpret_cast<double*>(first + size_t(2 * p + 1) * pitch);
    _mm512_storeu_pd(upper, _mm512_permutex2var_pd(rgUpper, lowTexels, baUpper));
    _mm512_storeu_pd(upper + 8, _mm512_permutex2var_pd(rgUpper, highTexels, baUpper));
    _mm512_storeu_pd(lower, _mm512_permutex2var_pd(rgLower, lowTexels, baLower));
    _mm512_storeu_pd(lower + 8, _mm512_permutex2var_pd(rgLower, highTexels, baLower));
  }
}

void storeBlockRowsFloat4Avx512(const LaneRows& src, unsigned rows, uint8_t* first, size_t pitch) {
  // Channel pairs interleaved lane by lane (r0 g0 r1 g1 ..), then texels as
  // pairs of those (r0 g0 b0 a0 ..): two-source permutes, four per row.
  const __m512i lowLanes = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i highLanes = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  const __m512i lowTexels = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
  const __m512i highTexels = _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15);
  for (int p = 0; p < kBlockWidth / 2; ++p) {
    const unsigned pair = pairRows(rows, p);
    if (pair == 0) continue;
    const int l = 2 * p * kBlockWidth;
    const __m512 r = _mm512_loadu_ps(&src[0][l]), g = _mm512_loadu_ps(&src[1][l]);
    const __m512 b = _mm512_loadu_ps(&src[2][l]), a = _mm512_loadu_ps(&src[3][l]);
    const __m512d rgUpper = _mm512_castps_pd(_mm512_permutex2var_ps(r, lowLanes, g));  // lanes 0..7 of the pair
    const __m512d baUpper = _mm512_castps_pd(_mm512_permutex2var_ps(b, lowLanes, a));
    const __m512d rgLower = _mm512_castps_pd(_mm512_permutex2var_ps(r, highLanes, g));  // lanes 8..15
    const __m512d baLower = _mm512_castps_pd(_mm512_permutex2var_ps(b, highLanes, a));
    if (pair & 1) {
      double* texels = reinterpret_cast<double*>(first + size_t(2 * p) * pitch);
      _mm512_storeu_pd(texels, _mm512_permutex2var_pd(rgUpper, lowTexels, baUpper));
      _mm512_storeu_pd(texels + 8, _mm512_permutex2var_pd(rgUpper, highTexels, baUpper));
    }
    if (pair & 2) {
      double* texels = reinterpret_cast<double*>(first + size_t(2 * p + 1) * pitch);
      _mm512_storeu_pd(texels, _mm512_permutex2var_pd(rgLower, lowTexels, baLower));
      _mm512_storeu_pd(texels + 8, _mm512_permutex2var_pd(rgLower, highTexels, baLower));
    }
  }
}

namespace {

// Sixteen lanes of one channel as integers 0 .. 255, as output_rows.cpp's encodeChannel.
inline __m512i encodeChannel(const float* lanes) {
  const __m512 clamped = _mm512_min_ps(_mm512_max_ps(_mm512_loadu_ps(lanes), _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
  return _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(clamped, _mm512_set1_ps(255.0f)), _mm512_set1_ps(0.5f)));
}

}  // namespace

void storeBlockRowsUnorm8Avx512(const LaneRows& src, unsigned rows, bool swapRedBlue, uint8_t* first, size_t pitch) {
  const int low = swapRedBlue ? 2 : 0, high = swapRedBlue ? 0 : 2;  // channels of bytes 0 and 2
  // After the packs each 128-bit quarter holds bytes [b0 x4, b1 x4, b2 x4, b3 x4] of its 4 texels.
  const __m512i interleave =
      _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
  for (int p = 0; p < kBlockWidth / 2; ++p) {
    const unsigned pair = pairRows(rows, p);
    if (pair == 0) continue;
    const int l = 2 * p * kBlockWidth;
    // Every value is 0 .. 255: the saturating packs keep it as it is.
    const __m512i b01 = _mm512_packs_epi32(encodeChannel(&src[low][l]), encodeChannel(&src[1][l]));
    const __m512i b23 = _mm512_packs_epi32(encodeChannel(&src[high][l]), encodeChannel(&src[3][l]));
    const __m512i texels = _mm512_shuffle_epi8(_mm512_packus_epi16(b01, b23), interleave);
    if (pair & 1)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + size_t(2 * p) * pitch), _mm512_castsi512_si256(texels));
    if (pair & 2)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + size_t(2 * p + 1) * pitch),
                          _mm512_extracti64x4_epi64(texels, 1));
  }
}

}  // namespace gpu::pipeline
