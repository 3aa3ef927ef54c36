// The AVX2 builds of the block writers (output_rows.h): a row's 8 lanes of each
// channel in one vector, turned into 8 texels in registers.  Compiled with
// -mavx2 and no contraction: the same operations per lane as the SSE2 builds.
#include <immintrin.h>

#include "gpu/pipeline/output_rows.h"

namespace gpu::pipeline {

void storeBlockRowsFloat4Avx2(const LaneRows& src, unsigned rows, uint8_t* first, size_t pitch) {
  for (int y = 0; y < kBlockWidth; ++y) {
    if (((rows >> y) & 1) == 0) continue;
    const int l = y * kBlockWidth;
    const __m256 r = _mm256_loadu_ps(&src[0][l]), g = _mm256_loadu_ps(&src[1][l]);
    const __m256 b = _mm256_loadu_ps(&src[2][l]), a = _mm256_loadu_ps(&src[3][l]);
    const __m256 rg01 = _mm256_unpacklo_ps(r, g), rg23 = _mm256_unpackhi_ps(r, g);  // and lanes 4..7 above
    const __m256 ba01 = _mm256_unpacklo_ps(b, a), ba23 = _mm256_unpackhi_ps(b, a);
    const __m256 t04 = _mm256_shuffle_ps(rg01, ba01, 0x44), t15 = _mm256_shuffle_ps(rg01, ba01, 0xEE);
    const __m256 t26 = _mm256_shuffle_ps(rg23, ba23, 0x44), t37 = _mm256_shuffle_ps(rg23, ba23, 0xEE);
    float* texels = reinterpret_cast<float*>(first + size_t(y) * pitch);
    _mm256_storeu_ps(texels, _mm256_permute2f128_ps(t04, t15, 0x20));
    _mm256_storeu_ps(texels + 8, _mm256_permute2f128_ps(t26, t37, 0x20));
    _mm256_storeu_ps(texels + 16, _mm256_permute2f128_ps(t04, t15, 0x31));
    _mm256_storeu_ps(texels + 24, _mm256_permute2f128_ps(t26, t37, 0x31));
  }
}

namespace {

// Eight lanes of one channel as integers 0 .. 255, as output_rows.cpp's encodeChannel.
inline __m256i encodeChannel(const float* lanes) {
  const __m256 clamped = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(lanes), _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(clamped, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}

}  // namespace

void storeBlockRowsUnorm8Avx2(const LaneRows& src, unsigned rows, bool swapRedBlue, uint8_t* first, size_t pitch) {
  const int low = swapRedBlue ? 2 : 0, high = swapRedBlue ? 0 : 2;  // channels of bytes 0 and 2
  // After the packs each half holds bytes [b0 x4, b1 x4, b2 x4, b3 x4] of its 4 texels.
  const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                              0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  for (int y = 0; y < kBlockWidth; ++y) {
    if (((rows >> y) & 1) == 0) continue;
    const int l = y * kBlockWidth;
    // Every value is 0 .. 255: the saturating packs keep it as it is.
    const __m256i b01 = _mm256_packs_epi32(encodeChannel(&src[low][l]), encodeChannel(&src[1][l]));
    const __m256i b23 = _mm256_packs_epi32(encodeChannel(&src[high][l]), encodeChannel(&src[3][l]));
    const __m256i texels = _mm256_shuffle_epi8(_mm256_packus_epi16(b01, b23), interleave);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + size_t(y) * pitch), texels);
  }
}

}  // namespace gpu::pipeline
