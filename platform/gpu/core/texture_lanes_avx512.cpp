// The lane-group fetch for CPUs with AVX-512 (F, VL, DQ), 64-bit builds only:
// the AVX2 kernels' groups of 8 lanes, with the span's arithmetic, the checks
// that prove a block or run of spans and the row window's blend on 512-bit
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

// 16 lanes of a call from p, those past n (a multiple of 8) zero and off in
// the mask the comparisons are made under.
GPU_SIMD_INLINE __mmask16 lanesFrom(int first, int n) { return n - first >= 16 ? 0xFFFF : 0x00FF; }

// The texture unit's fixed-point split of 16 coordinates (texture_lanes_body.h's
// texelSpace, -0.5 and fixedPoint with its limit 2^30, operation for operation).
GPU_SIMD_INLINE __m512i split16(__m512 x, bool normalized, float scale) {
  if (normalized) x = _mm512_mul_ps(x, _mm512_set1_ps(scale));
  x = _mm512_sub_ps(x, _mm512_set1_ps(0.5f));
  x = _mm512_add_ps(_mm512_mul_ps(x, _mm512_set1_ps(256.0f)), _mm512_set1_ps(0.5f));
  x = _mm512_min_ps(_mm512_max_ps(x, _mm512_set1_ps(-1073741824.0f)), _mm512_set1_ps(1073741824.0f));
  return _mm512_cvttps_epi32(_mm512_roundscale_ps(x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}

struct Isa : Avx2Isa {
  // spansByEqualBits' checks (texture_lanes_body.h), 16 lanes at a time.
  static GPU_SIMD_INLINE bool runColumnsFit(const float* u, int n, int32_t t, bool normalized, float scale) {
    const __m512i steps = _mm512_setr_epi32(0, 256, 512, 768, 1024, 1280, 1536, 1792, 2048, 2304, 2560, 2816, 3072,
                                            3328, 3584, 3840);
    for (int first = 0; first < n; first += 16) {
      const __mmask16 on = lanesFrom(first, n);
      const __m512i columns = _mm512_add_epi32(_mm512_set1_epi32(t + 256 * first), steps);
      const __m512i split = split16(_mm512_maskz_loadu_ps(on, u + first), normalized, scale);
      if (_mm512_mask_cmpeq_epi32_mask(on, split, columns) != on) return false;
    }
    return true;
  }

  static GPU_SIMD_INLINE bool oneValue(const float* v, int n) {
    const __m512i v0 = _mm512_set1_epi32(_mm_cvtsi128_si32(_mm_castps_si128(_mm_load_ss(v))));
    __mmask16 differ = 0;
    for (int first = 0; first < n; first += 16) {
      const __mmask16 on = lanesFrom(first, n) & (first == 0 ? 0xFF00 : 0xFFFF);  // part 0's v are split
      differ |= _mm512_mask_cmpneq_epi32_mask(on, _mm512_maskz_loadu_epi32(on, v + first), v0);
    }
    return differ == 0;
  }

  static GPU_SIMD_INLINE bool blockRepeats(const float* u, const float* v, int n) {
    const __m512i u0 = _mm512_broadcast_i64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(u)));
    const __m512i firstOfEach = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8);
    __mmask16 differ = 0;
    for (int first = 0; first < n; first += 16) {
      const __mmask16 on = lanesFrom(first, n) & (first == 0 ? 0xFF00 : 0xFFFF);  // group 0 is split
      const __m512i rowV = _mm512_maskz_loadu_epi32(on, v + first);
      differ |= _mm512_mask_cmpneq_epi32_mask(on, _mm512_maskz_loadu_epi32(on, u + first), u0);
      differ |= _mm512_mask_cmpneq_epi32_mask(on, rowV, _mm512_permutexvar_epi32(firstOfEach, rowV));
    }
    return differ == 0;
  }

  // The four weights of a span, in every lane.
  struct SpanWeights {
    __m512 w00, w10, w01, w11;
  };
  static GPU_SIMD_INLINE SpanWeights spanWeights(float a, float b) {
    return {_mm512_set1_ps((1.0f - a) * (1.0f - b)), _mm512_set1_ps(a * (1.0f - b)), _mm512_set1_ps((1.0f - a) * b),
            _mm512_set1_ps(a * b)};
  }

  // The four weights of 16 lanes, each with its own horizontal fraction a and
  // the one vertical fraction b: spanWeights' products, lane by lane.
  static GPU_SIMD_INLINE SpanWeights laneWeights(__m512 a, float b) {
    const __m512 one = _mm512_set1_ps(1.0f), vb = _mm512_set1_ps(b);
    const __m512 oneMinusA = _mm512_sub_ps(one, a), oneMinusB = _mm512_sub_ps(one, vb);
    return {_mm512_mul_ps(oneMinusA, oneMinusB), _mm512_mul_ps(a, oneMinusB), _mm512_mul_ps(oneMinusA, vb),
            _mm512_mul_ps(a, vb)};
  }

  // One blend of texels picked from two registers a row: left and right are the
  // elements of each lane's left and right texel in the pair (top0, top1) and
  // in (bottom0, bottom1).
  static GPU_SIMD_INLINE __m512 blendPicked(__m512 top0, __m512 top1, __m512 bottom0, __m512 bottom1, __m512i left,
                                            __m512i right, const SpanWeights& w) {
    __m512 x = _mm512_mul_ps(_mm512_permutex2var_ps(top0, left, top1), w.w00);
    x = _mm512_add_ps(x, _mm512_mul_ps(_mm512_permutex2var_ps(top0, right, top1), w.w10));
    x = _mm512_add_ps(x, _mm512_mul_ps(_mm512_permutex2var_ps(bottom0, left, bottom1), w.w01));
    return _mm512_add_ps(x, _mm512_mul_ps(_mm512_permutex2var_ps(bottom0, right, bottom1), w.w11));
  }

  // The row window's blend (texture_lanes_row_window.h) two components to a
  // register: each permute picks one texel of every lane for both, from the two
  // components' rows side by side.  The AVX2 kernels' products and sums.
  static GPU_SIMD_INLINE void windowBlend(const V::F top[4], const V::F bottom[4], V::I index, V::F a, float b,
                                          V::F rgba[4]) {
    const SpanWeights w = laneWeights(_mm512_insertf32x8(_mm512_castps256_ps512(a.v), a.v, 1), b);
    const __m256i eight = _mm256_set1_epi32(8), right = _mm256_add_epi32(index.v, _mm256_set1_epi32(1));
    const __m512i pairLeft = _mm512_inserti64x4(_mm512_castsi256_si512(index.v), _mm256_add_epi32(index.v, eight), 1);
    const __m512i pairRight = _mm512_inserti64x4(_mm512_castsi256_si512(right), _mm256_add_epi32(right, eight), 1);
#pragma GCC unroll 2
    for (int c = 0; c < 4; c += 2) {
      const __m512 t = _mm512_insertf32x8(_mm512_castps256_ps512(top[c].v), top[c + 1].v, 1);
      const __m512 d = _mm512_insertf32x8(_mm512_castps256_ps512(bottom[c].v), bottom[c + 1].v, 1);
      __m512 x = _mm512_mul_ps(_mm512_permutexvar_ps(pairLeft, t), w.w00);
      x = _mm512_add_ps(x, _mm512_mul_ps(_mm512_permutexvar_ps(pairRight, t), w.w10));
      x = _mm512_add_ps(x, _mm512_mul_ps(_mm512_permutexvar_ps(pairLeft, d), w.w01));
      x = _mm512_add_ps(x, _mm512_mul_ps(_mm512_permutexvar_ps(pairRight, d), w.w11));
      rgba[c] = {lowHalf(x)};
      rgba[c + 1] = {_mm512_extractf32x8_ps(x, 1)};
    }
  }

  // The row window of float texels read in place: a window's 8 texels are two
  // registers, and each two-register permute picks one texel's component c of
  // every lane into the low half and component c + 1 into the high half (lane
  // k's at element 4 index_k + c of the pair).  No components are turned, so
  // there are none to keep for the groups after.  windowBlend's products and
  // sums.
  static GPU_SIMD_INLINE void windowInPlace(const float* row0, const float* row1, V::I index, V::F a, float b,
                                            V::F rgba[4]) {
    const SpanWeights w = laneWeights(_mm512_insertf32x8(_mm512_castps256_ps512(a.v), a.v, 1), b);
    const __m256i element = _mm256_slli_epi32(index.v, 2);
    const __m512i firstPair =
        _mm512_inserti64x4(_mm512_castsi256_si512(element), _mm256_add_epi32(element, _mm256_set1_epi32(1)), 1);
    const __m512 top0 = _mm512_loadu_ps(row0), top1 = _mm512_loadu_ps(row0 + 16);
    const __m512 bottom0 = _mm512_loadu_ps(row1), bottom1 = _mm512_loadu_ps(row1 + 16);
#pragma GCC unroll 2
    for (int c = 0; c < 4; c += 2) {
      const __m512i left = _mm512_add_epi32(firstPair, _mm512_set1_epi32(c));
      const __m512i right = _mm512_add_epi32(left, _mm512_set1_epi32(4));
      const __m512 x = blendPicked(top0, top1, bottom0, bottom1, left, right, w);
      rgba[c] = {lowHalf(x)};
      rgba[c + 1] = {_mm512_extractf32x8_ps(x, 1)};
    }
  }

  // Two groups' row window on one row pair, 16 lanes to a register (the second
  // group's index and weights in the high half): the permutes pick one
  // component of every lane, and each component's 16 lanes are one store.
  // windowInPlace's products and sums.
  static GPU_SIMD_INLINE void windowPairInPlace(const float* row0, const float* row1, __m512i index, __m512 a, float b,
                                                float* out, ptrdiff_t stride) {
    const SpanWeights w = laneWeights(a, b);
    const __m512i element = _mm512_slli_epi32(index, 2);
    const __m512 top0 = _mm512_loadu_ps(row0), top1 = _mm512_loadu_ps(row0 + 16);
    const __m512 bottom0 = _mm512_loadu_ps(row1), bottom1 = _mm512_loadu_ps(row1 + 16);
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
      const __m512i left = _mm512_add_epi32(element, _mm512_set1_epi32(c));
      const __m512i right = _mm512_add_epi32(left, _mm512_set1_epi32(4));
      const __m512 x = blendPicked(top0, top1, bottom0, bottom1, left, right, w);
      _mm512_storeu_ps(out + c * stride, x);
    }
  }

  // Two groups of a block of enlarged rows (the same columns, each its own
  // rows) whose lanes' left texels lie among 4 consecutive columns: a row's
  // left texels are then one register (NarrowRow::left, those 4 columns' texels)
  // and its right texels another (the 4 columns a column on), picked with the
  // same indices; so each two-register permute picks one component of one tap
  // for both groups' 16 lanes, from their two rows.  pick[c]: the indices of
  // component c, [4 index + c | 16 + 4 index + c].
  static constexpr int kNarrowLastLeft = 3;
  struct NarrowPicks {
    __m512i pick[4];
  };
  static GPU_SIMD_INLINE NarrowPicks narrowPicks(V::I index) { return narrowPicks(index, index); }
  // The same for two groups with their own columns (index1 the second's).
  static GPU_SIMD_INLINE NarrowPicks narrowPicks(V::I index0, V::I index1) {
    const __m512i both = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_slli_epi32(index0.v, 2)),
                                            _mm256_add_epi32(_mm256_slli_epi32(index1.v, 2), _mm256_set1_epi32(16)), 1);
    NarrowPicks picks;
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) picks.pick[c] = _mm512_add_epi32(both, _mm512_set1_epi32(c));
    return picks;
  }

  struct NarrowRow {
    __m512 left, right;
  };
  // The row's 5 texels from its window's first, in place.
  static GPU_SIMD_INLINE NarrowRow narrowRow(const float* row) {
    return {_mm512_loadu_ps(row), _mm512_loadu_ps(row + 4)};
  }
  // The same from the row's texels at 5 byte offsets (columns addressed one by
  // one: at an edge or a seam).
  static GPU_SIMD_INLINE NarrowRow narrowRowAt(const uint8_t* row, const int32_t offsets[5]) {
    auto texel = [&](int k) GPU_SIMD_INLINE_LAMBDA { return _mm_loadu_ps(reinterpret_cast<const float*>(row + offsets[k])); };
    const __m256 middle = _mm256_insertf128_ps(_mm256_castps128_ps256(texel(1)), texel(2), 1);
    const __m256 first = _mm256_insertf128_ps(_mm256_castps128_ps256(texel(0)), texel(1), 1);
    const __m256 last = _mm256_insertf128_ps(_mm256_castps128_ps256(texel(3)), texel(4), 1);
    const __m256 third = _mm256_insertf128_ps(_mm256_castps128_ps256(texel(2)), texel(3), 1);
    return {_mm512_insertf32x8(_mm512_castps256_ps512(first), third, 1),
            _mm512_insertf32x8(_mm512_castps256_ps512(middle), last, 1)};
  }

  // The two groups' blend: group 0's rows top0 and bottom0, vertical weight
  // b0, into lanes 0 .. 7 of out; group 1's rows top1, bottom1 and b1 into
  // lanes 8 .. 15.  a: the groups' horizontal weights (one group's).
  // windowInPlace's products and sums.
  static GPU_SIMD_INLINE void narrowPairBlend(const NarrowRow& top0, const NarrowRow& bottom0, const NarrowRow& top1,
                                              const NarrowRow& bottom1, const NarrowPicks& picks, V::F a, float b0,
                                              float b1, float* out, ptrdiff_t stride) {
    narrowPairBlend(top0, bottom0, top1, bottom1, picks, a, a, b0, b1, out, stride);
  }
  // The same for two groups with their own horizontal weights (a1 the second's).
  static GPU_SIMD_INLINE void narrowPairBlend(const NarrowRow& top0, const NarrowRow& bottom0, const NarrowRow& top1,
                                              const NarrowRow& bottom1, const NarrowPicks& picks, V::F a0, V::F a1,
                                              float b0, float b1, float* out, ptrdiff_t stride) {
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 va = _mm512_insertf32x8(_mm512_castps256_ps512(a0.v), a1.v, 1);
    const __m512 vb = _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_set1_ps(b0)), _mm256_set1_ps(b1), 1);
    const __m512 oneMinusA = _mm512_sub_ps(one, va), oneMinusB = _mm512_sub_ps(one, vb);
    const SpanWeights w{_mm512_mul_ps(oneMinusA, oneMinusB), _mm512_mul_ps(va, oneMinusB), _mm512_mul_ps(oneMinusA, vb),
                        _mm512_mul_ps(va, vb)};
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
      const __m512i pick = picks.pick[c];
      __m512 x = _mm512_mul_ps(_mm512_permutex2var_ps(top0.left, pick, top1.left), w.w00);
      x = _mm512_add_ps(x, _mm512_mul_ps(_mm512_permutex2var_ps(top0.right, pick, top1.right), w.w10));
      x = _mm512_add_ps(x, _mm512_mul_ps(_mm512_permutex2var_ps(bottom0.left, pick, bottom1.left), w.w01));
      x = _mm512_add_ps(x, _mm512_mul_ps(_mm512_permutex2var_ps(bottom0.right, pick, bottom1.right), w.w11));
      _mm512_storeu_ps(out + c * stride, x);
    }
  }

  // A window's last left index (texture_lanes_row_window.h's kWindow - 2).
  static constexpr int kWindowLastLeft = 6;

  // The 16 coordinates u of two groups of a run split as splitX splits them,
  // in one register.
  using PairSplit = __m512i;
  static GPU_SIMD_INLINE PairSplit splitPair(const float* u, bool normalized, float scale) {
    return split16(_mm512_loadu_ps(u), normalized, scale);
  }

  // Two groups of a run along one row pair as one row window, from their
  // split (texture_lanes_row_window.h's rowWindowPair): tested, weighed and
  // blended 16 lanes to a register.  place(i0, row0, row1, offset) finds the
  // window for the first lane's column i0 (its rows' first texels, and the
  // offset that takes a column to its window index), false when there is
  // none.  False, with nothing written, when a lane's columns are not the
  // window's.
  template <class Place>
  static GPU_SIMD_INLINE bool windowPairRun(PairSplit tx, float b, const Place& place, float* out, ptrdiff_t stride) {
    const __m512i i = _mm512_srai_epi32(tx, 8);
    const float *row0, *row1;
    int32_t offset;
    if (!place(_mm_cvtsi128_si32(_mm512_castsi512_si128(i)), row0, row1, offset)) return false;
    const __m512i index = _mm512_sub_epi32(i, _mm512_set1_epi32(offset));
    // Unsigned: an index below 0 is above the last too.
    if (_mm512_cmpgt_epu32_mask(index, _mm512_set1_epi32(kWindowLastLeft)) != 0) return false;
    const __m512 a =
        _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_and_si512(tx, _mm512_set1_epi32(255))), _mm512_set1_ps(1.0f / 256.0f));
    windowPairInPlace(row0, row1, index, a, b, out, stride);
    return true;
  }

  // Lanes 4h .. 4h + 3 in one register: columns 4h .. 4h + 3 and one on of each
  // row, two overlapping loads.  Lane k's component c is then element 4k + c
  // of the pair of registers, and one two-register permute gathers two
  // components of all 8 lanes.
  // load(row, k): the four texels k .. k + 3 of row 0 or 1.
  template <class Load>
  static GPU_SIMD_INLINE void spanOf(const Load& load, const SpanWeights& w, V::F rgba[4]) {
    __m512 r[2];
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      __m512 x = _mm512_mul_ps(load(0, 4 * h), w.w00);
      x = _mm512_add_ps(x, _mm512_mul_ps(load(0, 4 * h + 1), w.w10));
      x = _mm512_add_ps(x, _mm512_mul_ps(load(1, 4 * h), w.w01));
      r[h] = _mm512_add_ps(x, _mm512_mul_ps(load(1, 4 * h + 1), w.w11));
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

  static GPU_SIMD_INLINE void span(const float* row0, const float* row1, const SpanWeights& w, V::F rgba[4]) {
    const float* rows[2] = {row0, row1};
    spanOf([&](int row, int k) GPU_SIMD_INLINE_LAMBDA { return _mm512_loadu_ps(rows[row] + 4 * k); }, w, rgba);
  }

  // count spans of rows one under the next (span g reads rows g and g + 1 from
  // row0, pitch bytes apart), lanes 8 g on in out.  Each row is loaded once and
  // kept for the span below: half the loads, most of which cross a cache line.
  static GPU_SIMD_INLINE void spansDown(const uint8_t* row0, size_t pitch, int count, const SpanWeights& w,
                                        float* out, ptrdiff_t stride) {
    auto loadRow = [](const uint8_t* row, __m512 texels[4]) GPU_SIMD_INLINE_LAMBDA {
      const float* f = reinterpret_cast<const float*>(row);
      texels[0] = _mm512_loadu_ps(f);
      texels[1] = _mm512_loadu_ps(f + 4);
      texels[2] = _mm512_loadu_ps(f + 16);
      texels[3] = _mm512_loadu_ps(f + 20);
    };
    __m512 upper[4], lower[4];
    loadRow(row0, upper);
    for (int g = 0; g < count; ++g) {
      loadRow(row0 + static_cast<size_t>(g + 1) * pitch, lower);
      V::F rgba[4];
      // load(row, k), k of 0, 1, 4 or 5: the registers in loadRow's order.
      spanOf([&](int row, int k) GPU_SIMD_INLINE_LAMBDA { return (row ? lower : upper)[(k & 1) + (k >> 1)]; }, w,
             rgba);
      store(out + 8 * g, stride, 0xFFu, rgba);
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) upper[i] = lower[i];
    }
  }

  // count spans along a row (span g 8 g texels right of span 0, whose upper
  // left texel is row0; the lower row pitch bytes on), lanes 8 g on in out.
  // Each row's texels come in 64-byte aligned loads, one per four texels and
  // each a cache line, and every four texels at a lane's left or right
  // neighbour are taken from two of them by a shift in registers.  Where the
  // weights of a row's two texels are the same number (a span at texel
  // corners) each loaded texel is multiplied once for the lane on its left and
  // the lane on its right.  Two spans' components go out as one 16-lane store.
  // False, with nothing written, when the rows' texels do not lie at one
  // offset from a 64-byte line (a pitch not a multiple of 64 bytes).
  static GPU_SIMD_INLINE bool spansAlong(const uint8_t* row0, size_t pitch, int count, const SpanWeights& w,
                                         float* out, ptrdiff_t stride) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(row0);
    if ((at & 15) != 0 || (pitch & 63) != 0) return false;
    const float* top = reinterpret_cast<const float*>(row0 - (at & 63));
    const float* bottom = reinterpret_cast<const float*>(row0 - (at & 63) + pitch);
    const Rows rows{top, bottom, top + 16, bottom + 16};
    const bool shared = equalWeights(w.w00, w.w10) && equalWeights(w.w01, w.w11);
    switch ((at & 63) >> 4) {
      case 0: return alongFrom<0>(rows, count, w, shared, out, stride);
      case 1: return alongFrom<1>(rows, count, w, shared, out, stride);
      case 2: return alongFrom<2>(rows, count, w, shared, out, stride);
      default: return alongFrom<3>(rows, count, w, shared, out, stride);
    }
  }

  // spansAlong's spans for a run whose first lane's left texel is the last of
  // a wrapping row of width texels (which starts at row0, the lower row pitch
  // bytes on) and whose other texels are the row's first: that last texel's
  // line is the row's last, the others the row's from its start.  False, with
  // nothing written, when the row's lines do not hold 4 texels each in place.
  static GPU_SIMD_INLINE bool spansAlongAcrossSeam(const uint8_t* row0, size_t pitch, int width, int count,
                                                   const SpanWeights& w, float* out, ptrdiff_t stride) {
    if ((reinterpret_cast<uintptr_t>(row0) & 63) != 0 || (pitch & 63) != 0 || width % 4 != 0) return false;
    const float* top = reinterpret_cast<const float*>(row0);
    const float* bottom = reinterpret_cast<const float*>(row0 + pitch);
    const Rows rows{top + 4 * width - 16, bottom + 4 * width - 16, top, bottom};
    const bool shared = equalWeights(w.w00, w.w10) && equalWeights(w.w01, w.w11);
    return alongFrom<3>(rows, count, w, shared, out, stride);
  }

  // Where spansAlongAt's aligned loads come from: block 0 of each row, and
  // block m > 0 16 (m - 1) floats from next.
  struct Rows {
    const float *firstTop, *firstBottom, *nextTop, *nextBottom;
  };

  static GPU_SIMD_INLINE bool equalWeights(__m512 a, __m512 b) {
    return _mm512_cmpneq_epi32_mask(_mm512_castps_si512(a), _mm512_castps_si512(b)) == 0;
  }

  // Inline: out of line, the call and its spilled weights cost the kernels'
  // steps more than the loads saved (3% slower on one core; inline 6% faster).
  template <int Offset>
  static GPU_SIMD_INLINE bool alongFrom(const Rows& rows, int count, const SpanWeights& w, bool shared, float* out,
                                        ptrdiff_t stride) {
    if (shared)
      spansAlongAt<Offset, true>(rows, count, w, out, stride);
    else
      spansAlongAt<Offset, false>(rows, count, w, out, stride);
    return true;
  }

  // The four texels from Offset texels into lo, running on into hi.
  template <int Offset>
  static GPU_SIMD_INLINE __m512 texelsAt(__m512 lo, __m512 hi) {
    if constexpr (Offset == 0) return lo;
    if constexpr (Offset == 4) return hi;
    return _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(hi), _mm512_castps_si512(lo), 4 * Offset));
  }

  // spansAlong's spans from their rows' aligned starts top and bottom, span 0
  // Offset texels on.  Shared: each row's two weights are one number, and a
  // loaded texel's product serves as the left texel's of one lane and the
  // right texel's of the lane before (the same product, so the same sums).
  template <int Offset, bool Shared>
  static GPU_SIMD_INLINE void spansAlongAt(const Rows& rows, int count, const SpanWeights& w, float* out,
                                           ptrdiff_t stride) {
    auto weighed = [&](const float* block, __m512 weight) GPU_SIMD_INLINE_LAMBDA {
      const __m512 texels = _mm512_load_ps(block);
      return Shared ? _mm512_mul_ps(texels, weight) : texels;
    };
    const float *top = rows.nextTop, *bottom = rows.nextBottom;
    // Block m (m > 0) of a row.
    auto load = [&](const float* row, int m, __m512 weight) GPU_SIMD_INLINE_LAMBDA {
      return weighed(row + 16 * (m - 1), weight);
    };
    // Lanes 4m .. 4m + 3 (element 4k + c lane k's component c) from the row
    // blocks m and m + 1.
    auto quad = [&](__m512 top0, __m512 top1, __m512 bottom0, __m512 bottom1) GPU_SIMD_INLINE_LAMBDA {
      const __m512 leftTop = texelsAt<Offset>(top0, top1), rightTop = texelsAt<Offset + 1>(top0, top1);
      const __m512 leftBottom = texelsAt<Offset>(bottom0, bottom1), rightBottom = texelsAt<Offset + 1>(bottom0, bottom1);
      if (Shared)
        return _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(leftTop, rightTop), leftBottom), rightBottom);
      __m512 x = _mm512_mul_ps(leftTop, w.w00);
      x = _mm512_add_ps(x, _mm512_mul_ps(rightTop, w.w10));
      x = _mm512_add_ps(x, _mm512_mul_ps(leftBottom, w.w01));
      return _mm512_add_ps(x, _mm512_mul_ps(rightBottom, w.w11));
    };
    const __m512i redGreen = _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29);
    const __m512i blueAlpha = _mm512_add_epi32(redGreen, _mm512_set1_epi32(2));
    __m512 t0 = weighed(rows.firstTop, w.w00), b0 = weighed(rows.firstBottom, w.w01);
    int g = 0;
    for (; g + 2 <= count; g += 2) {
      __m512 r[4];
#pragma GCC unroll 4
      for (int q = 0; q < 4; ++q) {
        const int m = 2 * g + q + 1;
        const __m512 t1 = load(top, m, w.w00), b1 = load(bottom, m, w.w01);
        r[q] = quad(t0, t1, b0, b1);
        t0 = t1;
        b0 = b1;
      }
      const __m512 rg0 = _mm512_permutex2var_ps(r[0], redGreen, r[1]), rg1 = _mm512_permutex2var_ps(r[2], redGreen, r[3]);
      const __m512 ba0 = _mm512_permutex2var_ps(r[0], blueAlpha, r[1]), ba1 = _mm512_permutex2var_ps(r[2], blueAlpha, r[3]);
      float* lanes = out + 8 * g;
      _mm512_storeu_ps(lanes, _mm512_shuffle_f32x4(rg0, rg1, _MM_SHUFFLE(1, 0, 1, 0)));
      _mm512_storeu_ps(lanes + stride, _mm512_shuffle_f32x4(rg0, rg1, _MM_SHUFFLE(3, 2, 3, 2)));
      _mm512_storeu_ps(lanes + 2 * stride, _mm512_shuffle_f32x4(ba0, ba1, _MM_SHUFFLE(1, 0, 1, 0)));
      _mm512_storeu_ps(lanes + 3 * stride, _mm512_shuffle_f32x4(ba0, ba1, _MM_SHUFFLE(3, 2, 3, 2)));
    }
    if (g < count) {  // an odd last span
      const __m512 t1 = load(top, 2 * g + 1, w.w00), b1 = load(bottom, 2 * g + 1, w.w01);
      const __m512 t2 = load(top, 2 * g + 2, w.w00), b2 = load(bottom, 2 * g + 2, w.w01);
      const __m512 r0 = quad(t0, t1, b0, b1), r1 = quad(t1, t2, b1, b2);
      const __m512 rg = _mm512_permutex2var_ps(r0, redGreen, r1), ba = _mm512_permutex2var_ps(r0, blueAlpha, r1);
      const V::F rgba[4] = {{lowHalf(rg)}, {_mm512_extractf32x8_ps(rg, 1)}, {lowHalf(ba)}, {_mm512_extractf32x8_ps(ba, 1)}};
      store(out + 8 * g, stride, 0xFFu, rgba);
    }
  }

  // A span across a wrap seam: its texels 0 .. before - 1 are columns column ..
  // size - 1 of each row (which starts at row0, row1), the rest columns 0 ...
  // Four texels on both sides of the seam are picked from the row's last four
  // and first four (masked loads reaching past the row would cross a page on
  // rows of a page's size, which is slow).
  static GPU_SIMD_INLINE void spanAcrossSeam(const float* row0, const float* row1, int column, int before,
                                             const SpanWeights& w, V::F rgba[4]) {
    const float* rows[2] = {row0, row1};
    const int size = column + before;
    const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    spanOf(
        [&](int row, int k) GPU_SIMD_INLINE_LAMBDA {
          const int left = before - k;  // of the four, those before the seam
          if (left >= 4) return _mm512_loadu_ps(rows[row] + 4 * (column + k));
          if (left <= 0) return _mm512_loadu_ps(rows[row] + 4 * (k - before));
          const __m512i pick = _mm512_add_epi32(iota, _mm512_set1_epi32(4 * (4 - left)));
          return _mm512_permutex2var_ps(_mm512_loadu_ps(rows[row] + 4 * (size - 4)), pick, _mm512_loadu_ps(rows[row]));
        },
        w, rgba);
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
