// The AVX2 build of the float4 block writer (output_rows.h): a row's 8 lanes
// of each channel in one vector, transposed into 8 texels in registers.
// Compiled with -mavx2; only moves, so the bits are those of the SSE2 build.
#include <immintrin.h>

#include "output_rows.h"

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

}  // namespace gpu::pipeline
