#include "gpu/pipeline/plane_rows.h"

#include <emmintrin.h>

namespace gpu::pipeline {

namespace {

// The rows of a full block from the plane along its top row (left and right
// halves) and its step down, times w when Weighted.  Unrolled: eight rows of
// arithmetic and stores, with no counter or test between them.
template <bool Weighted>
void planeRows(__m128 left, __m128 right, __m128 b, const float* w, float* out) {
#pragma GCC unroll 8
  for (int y = 0; y < kBlockWidth; ++y) {
    const __m128 by = _mm_mul_ps(b, _mm_set1_ps(float(y)));
    float* row = out + y * kBlockWidth;
    __m128 v0 = _mm_add_ps(left, by), v1 = _mm_add_ps(right, by);
    if constexpr (Weighted) {
      v0 = _mm_mul_ps(v0, _mm_loadu_ps(w + y * kBlockWidth));
      v1 = _mm_mul_ps(v1, _mm_loadu_ps(w + y * kBlockWidth + 4));
    }
    _mm_storeu_ps(row, v0);
    _mm_storeu_ps(row + 4, v1);
  }
}

}  // namespace

void planeBlockRowsSse2(float baseValue, float fa, float fb, const float* w, float* out) {
  const __m128 base = _mm_set1_ps(baseValue);
  const __m128 a = _mm_set1_ps(fa), b = _mm_set1_ps(fb);
  const __m128 left = _mm_add_ps(base, _mm_mul_ps(a, _mm_setr_ps(0, 1, 2, 3)));
  const __m128 right = _mm_add_ps(base, _mm_mul_ps(a, _mm_setr_ps(4, 5, 6, 7)));
  if (w != nullptr) {
    planeRows<true>(left, right, b, w, out);
  } else {
    planeRows<false>(left, right, b, nullptr, out);
  }
}

void planeBlockRows(float base, float a, float b, const float* w, float* out) {
#ifdef __x86_64__
  static const auto chosen = cpuHasAvx512() ? planeBlockRowsAvx512 : planeBlockRowsSse2;
#else
  static const auto chosen = planeBlockRowsSse2;
#endif
  chosen(base, a, b, w, out);
}

}  // namespace gpu::pipeline
