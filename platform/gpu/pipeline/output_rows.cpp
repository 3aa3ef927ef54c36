/*
 * Writes 8 x 8 blocks of shaded lanes out as texel rows, turning one array per channel into
 * interleaved RGBA. The SSE2 writers walk the row mask and hand each wanted row to a single-row
 * store, which works on four lanes at a time. The public entry points jump through constant
 * function pointers set from the CPU's features, so callers never name an instruction set. Scaled
 * float output multiplies first, then reuses the plain float path unless AVX-512 does both at
 * once.
 */
#include "gpu/pipeline/output_rows.h"

#include <emmintrin.h>

namespace gpu::pipeline {

void storeRowFloat4(const LaneRows& src, int first, float* dst) {
  for (int half = 0; half < kBlockWidth; half += 4) {
    const int l = first + half;
    __m128 r = _mm_loadu_ps(&src[0][l]), g = _mm_loadu_ps(&src[1][l]);
    __m128 b = _mm_loadu_ps(&src[2][l]), a = _mm_loadu_ps(&src[3][l]);
    _MM_TRANSPOSE4_PS(r, g, b, a);  // now the texels of lanes l .. l + 3
    // Each lane becomes four floats, so the second half (half = 4) starts 16 floats into the row.
    float* texels = dst + half * 4;
    _mm_storeu_ps(texels, r);
    _mm_storeu_ps(texels + 4, g);
    _mm_storeu_ps(texels + 8, b);
    _mm_storeu_ps(texels + 12, a);
  }
}

void storeBlockRowsFloat4Sse2(const LaneRows& src, unsigned rows, uint8_t* first, size_t pitch) {
  for (int y = 0; y < kBlockWidth; ++y) {
    // Row 3, for example, reads lanes 24 to 31. The pitch counts bytes, so the row address is
    // formed before the cast to float.
    if ((rows >> y) & 1) storeRowFloat4(src, y * kBlockWidth, reinterpret_cast<float*>(first + size_t(y) * pitch));
  }
}

// The builds are chosen when the program starts (no draw runs before), so a
// block's store is one jump with no first-use test and no frame.
namespace {
const auto chosenFloat4Rows = [] {
#ifdef __x86_64__
  if (cpuHasAvx512()) return storeBlockRowsFloat4Avx512;
#endif
  return cpuHasAvx2() ? storeBlockRowsFloat4Avx2 : storeBlockRowsFloat4Sse2;
}();
const auto chosenUnorm8Rows = [] {
#ifdef __x86_64__
  if (cpuHasAvx512()) return storeBlockRowsUnorm8Avx512;
#endif
  return cpuHasAvx2() ? storeBlockRowsUnorm8Avx2 : storeBlockRowsUnorm8Sse2;
}();
}  // namespace

void storeBlockRowsFloat4(const LaneRows& src, unsigned rows, uint8_t* first, size_t pitch) {
  chosenFloat4Rows(src, rows, first, pitch);
}

void storeBlockFloat4ScaledRows(const LaneRows& src, const float scale[4], uint8_t* first, size_t pitch) {
  // The source is const and may be needed again, so the products go to a block of their own.
  alignas(64) LaneRows product;
  for (int c = 0; c < 4; ++c) {
    const __m128 k = _mm_set1_ps(scale[c]);
    for (int l = 0; l < kBatchLanes; l += 4) {
      __m128 x = _mm_loadu_ps(&src[c][l]);
      asm("mulps %1, %0" : "+x"(x) : "x"(k));  // written out: the compiler may swap a product's operands
      _mm_storeu_ps(&product[c][l], x);
    }
  }
  // 0xFF sets all eight row bits; the call still picks AVX2 or SSE2 through the pointer above.
  storeBlockRowsFloat4(product, 0xFF, first, pitch);
}

namespace {
const auto chosenFloat4Scaled = [] {
#ifdef __x86_64__
  if (cpuHasAvx512()) return storeBlockFloat4ScaledAvx512;
#endif
  return storeBlockFloat4ScaledRows;
}();
}  // namespace

void storeBlockFloat4Scaled(const LaneRows& src, const float scale[4], uint8_t* first, size_t pitch) {
  chosenFloat4Scaled(src, scale, first, pitch);
}

namespace {

// Four lanes of one channel as integers 0 .. 255.
inline __m128i encodeChannel(const float* lanes) {
  const __m128 clamped = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(lanes), _mm_setzero_ps()), _mm_set1_ps(1.0f));
  // Adding 0.5 before truncation rounds to nearest, since the value is never negative: 0.5 gives
  // 127.5, then 128, and 1.0 gives 255.5, then 255.
  return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}

}  // namespace

void storeRowUnorm8(const LaneRows& src, int first, bool swapRedBlue, uint8_t* dst) {
  const int low = swapRedBlue ? 2 : 0, high = swapRedBlue ? 0 : 2;  // channels of bytes 0 and 2
  for (int half = 0; half < kBlockWidth; half += 4) {
    const int l = first + half;
    // max(v, 0) gives 0 for NaN (the second operand), as the scalar encoder does.
    const __m128i b0 = encodeChannel(&src[low][l]), b1 = encodeChannel(&src[1][l]);
    const __m128i b2 = encodeChannel(&src[high][l]), b3 = encodeChannel(&src[3][l]);
    // No channel exceeds 255, so the shifted values cannot overlap, and b0 lands in the lowest
    // byte, first in memory on x86.
    const __m128i texels = _mm_or_si128(_mm_or_si128(b0, _mm_slli_epi32(b1, 8)),
                                        _mm_or_si128(_mm_slli_epi32(b2, 16), _mm_slli_epi32(b3, 24)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + half * 4), texels);
  }
}

void storeBlockRowsUnorm8Sse2(const LaneRows& src, unsigned rows, bool swapRedBlue, uint8_t* first, size_t pitch) {
  for (int y = 0; y < kBlockWidth; ++y) {
    if ((rows >> y) & 1) storeRowUnorm8(src, y * kBlockWidth, swapRedBlue, first + size_t(y) * pitch);
  }
}

void storeBlockRowsUnorm8(const LaneRows& src, unsigned rows, bool swapRedBlue, uint8_t* first, size_t pitch) {
  chosenUnorm8Rows(src, rows, swapRedBlue, first, pitch);
}

}  // namespace gpu::pipeline
