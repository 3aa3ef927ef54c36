// The AVX-512 build of planeBlockRows (plane_rows.h): rows y and y + 1 in one
// vector, the same operations per lane as the SSE2 build.  Compiled with
// AVX-512 and no contraction.
#include <immintrin.h>

#include "gpu/pipeline/plane_rows.h"

namespace gpu::pipeline {

void planeBlockRowsAvx512(float baseValue, float fa, float fb, const float* w, float* out) {
  const __m512 base = _mm512_set1_ps(baseValue);
  const __m512 a = _mm512_set1_ps(fa), b = _mm512_set1_ps(fb);
  const __m512 x = _mm512_add_ps(base, _mm512_mul_ps(a, _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7)));
  const __m512 lowerRow = _mm512_setr_ps(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
  for (int y = 0; y < kBlockWidth; y += 2) {
    // y and y + 1 are exact in floats, so b is multiplied by the same rows as there.
    const __m512 by = _mm512_mul_ps(b, _mm512_add_ps(lowerRow, _mm512_set1_ps(float(y))));
    __m512 v = _mm512_add_ps(x, by);
    if (w != nullptr) v = _mm512_mul_ps(v, _mm512_loadu_ps(w + y * kBlockWidth));
    _mm512_storeu_ps(out + y * kBlockWidth, v);
  }
}

}  // namespace gpu::pipeline
