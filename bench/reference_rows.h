// The hand-written reference's filter rows, compiled twice: into the baseline
// translation unit and, under -mfma, into reference_rows_fma.cpp, where the
// first add of each sum runs as a*1 + b on the multiply-add pipes (exact, so
// the same float as the add) and leaves the add pipes to the other two.
// A translation unit defines REFERENCE_ROWS_NAMESPACE before including it.
#pragma once

#include <immintrin.h>

#include <cstddef>

#include "frame_work.h"

namespace bench {
namespace REFERENCE_ROWS_NAMESPACE {

constexpr int kN = kStateSize;

// a + b; with FMA as a * 1 + b, the 1 hidden from the compiler so it keeps the
// multiply-add.
inline __m128 firstAdd(__m128 a, __m128 b, __m128 one) {
#ifdef __FMA__
  return _mm_fmadd_ps(a, one, b);
#else
  (void)one;
  return _mm_add_ps(a, b);
#endif
}

// Rows y .. y+K-1 of the output in one sweep along x, from source rows y-1 ..
// y+K-1 (in[0..K]): D(x) = 0.9998 * (0.25 * (((U(x-1) + U(x)) + R(x-1)) + R(x))),
// U the row above, R the row itself.  Each source texel is loaded once per
// sweep and kept as the next texel's left neighbour.
//
// The two scalings are one multiply by 0.25 * 0.9998 (an exact product): with
// denormals flushed, as steps runs, it rounds the same real number the pair
// does, and both flush where 0.25 times the sum is below the normal range.
template <int K>
inline void filterRows(const __m128* const (&in)[K + 1], __m128* const (&out)[K]) {
  const __m128 scale = _mm_set1_ps(0.25f * 0.9998f);
  __m128 one = _mm_set1_ps(1.0f);
  asm("" : "+x"(one));
  __m128 left[K + 1];
  for (int r = 0; r <= K; ++r) left[r] = in[r][kN - 1];
  for (int x = 0; x < kN; ++x) {
    __m128 here[K + 1];
    for (int r = 0; r <= K; ++r) here[r] = in[r][x];
    for (int r = 0; r < K; ++r) {
      const __m128 sum = _mm_add_ps(_mm_add_ps(firstAdd(left[r], here[r], one), left[r + 1]), here[r + 1]);
      out[r][x] = _mm_mul_ps(sum, scale);
    }
    for (int r = 0; r <= K; ++r) left[r] = here[r];
  }
}

// Output rows [y, y+K) of one step, K = 1 or kRowsPerSweep.
template <int K>
inline void filterGroup(const __m128* from, __m128* to, int y) {
  const __m128* in[K + 1];
  __m128* out[K];
  for (int r = 0; r <= K; ++r) in[r] = from + size_t((y - 1 + r + kN) & (kN - 1)) * kN;
  for (int r = 0; r < K; ++r) out[r] = to + size_t(y + r) * kN;
  filterRows<K>(in, out);
}

constexpr int kRowsPerSweep = 2;

// Output rows [first, end) of one step: groups of kRowsPerSweep rows from the
// top, the rows left over one by one; walked downwards or upwards.
void stepBand(const __m128* from, __m128* to, int first, int end, bool downwards) {
  const int groups = (end - first) / kRowsPerSweep;
  const int single = first + groups * kRowsPerSweep;
  if (downwards) {
    for (int g = 0; g < groups; ++g) filterGroup<kRowsPerSweep>(from, to, first + g * kRowsPerSweep);
    for (int y = single; y < end; ++y) filterGroup<1>(from, to, y);
  } else {
    for (int y = end - 1; y >= single; --y) filterGroup<1>(from, to, y);
    for (int g = groups - 1; g >= 0; --g) filterGroup<kRowsPerSweep>(from, to, first + g * kRowsPerSweep);
  }
}

}  // namespace REFERENCE_ROWS_NAMESPACE
}  // namespace bench
