// The 8-lane parts of the lane-group fetch over AVX2 (the Isa of
// texture_lanes_body.h), for texture_lanes_avx2.cpp and the AVX-512 build that
// replaces some of them.  Included inside each translation unit's own
// namespace, after its alias V for simd8.h, so no two builds share a symbol.

struct Avx2Isa {
  // r_k holds lane k in its low half and lane k + 4 in its high half.
  static GPU_SIMD_INLINE void toComponents(__m256 r0, __m256 r1, __m256 r2, __m256 r3, V::F rgba[4]) {
    __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpacklo_ps(r2, r3);
    __m256 t2 = _mm256_unpackhi_ps(r0, r1), t3 = _mm256_unpackhi_ps(r2, r3);
    rgba[0] = {_mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0))};
    rgba[1] = {_mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2))};
    rgba[2] = {_mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0))};
    rgba[3] = {_mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2))};
  }

  static GPU_SIMD_INLINE __m256 pair(__m128 low, __m128 high) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
  }

  template <int K>
  static GPU_SIMD_INLINE __m256 broadcast(__m256 x) {  // lane K low, lane K + 4 high
    return _mm256_permute_ps(x, _MM_SHUFFLE(K, K, K, K));
  }

  // (1-a)(1-b) T00 + a(1-b) T10 + (1-a)b T01 + ab T11 for lanes K and K + 4, left to right.
  template <int K, class Texel>
  static GPU_SIMD_INLINE __m256 blendPair(Texel& texel, const __m256 w[4]) {
    __m256 r = _mm256_mul_ps(pair(texel(K, 0), texel(K + 4, 0)), broadcast<K>(w[0]));
    r = _mm256_add_ps(r, _mm256_mul_ps(pair(texel(K, 1), texel(K + 4, 1)), broadcast<K>(w[1])));
    r = _mm256_add_ps(r, _mm256_mul_ps(pair(texel(K, 2), texel(K + 4, 2)), broadcast<K>(w[2])));
    return _mm256_add_ps(r, _mm256_mul_ps(pair(texel(K, 3), texel(K + 4, 3)), broadcast<K>(w[3])));
  }

  template <class Texel>
  static GPU_SIMD_INLINE void blend(Texel&& texel, V::F a, V::F b, V::F rgba[4]) {
    __m256 one = _mm256_set1_ps(1.0f);
    __m256 oneMinusA = _mm256_sub_ps(one, a.v), oneMinusB = _mm256_sub_ps(one, b.v);
    __m256 w[4] = {_mm256_mul_ps(oneMinusA, oneMinusB), _mm256_mul_ps(a.v, oneMinusB),
                   _mm256_mul_ps(oneMinusA, b.v), _mm256_mul_ps(a.v, b.v)};
    toComponents(blendPair<0>(texel, w), blendPair<1>(texel, w), blendPair<2>(texel, w), blendPair<3>(texel, w),
                 rgba);
  }

  template <class Texel>
  static GPU_SIMD_INLINE void point(Texel&& texel, V::F rgba[4]) {
    toComponents(pair(texel(0), texel(4)), pair(texel(1), texel(5)), pair(texel(2), texel(6)),
                 pair(texel(3), texel(7)), rgba);
  }

  // The four weights of a span, in every lane.
  struct SpanWeights {
    __m256 w00, w10, w01, w11;
  };
  static GPU_SIMD_INLINE SpanWeights spanWeights(float a, float b) {
    return {_mm256_set1_ps((1.0f - a) * (1.0f - b)), _mm256_set1_ps(a * (1.0f - b)), _mm256_set1_ps((1.0f - a) * b),
            _mm256_set1_ps(a * b)};
  }

  // Lanes 2p and 2p + 1 in one register: columns [2p | 2p + 1] and [2p + 1 | 2p + 2]
  // of each row, two overlapping loads; every texel is read from L1 at most twice.
  static GPU_SIMD_INLINE void span(const float* row0, const float* row1, const SpanWeights& w, V::F rgba[4]) {
    const __m256 w00 = w.w00, w10 = w.w10, w01 = w.w01, w11 = w.w11;
    __m256 r[4];
#pragma GCC unroll 4
    for (int p = 0; p < 4; ++p) {
      __m256 x = _mm256_mul_ps(_mm256_loadu_ps(row0 + 8 * p), w00);
      x = _mm256_add_ps(x, _mm256_mul_ps(_mm256_loadu_ps(row0 + 8 * p + 4), w10));
      x = _mm256_add_ps(x, _mm256_mul_ps(_mm256_loadu_ps(row1 + 8 * p), w01));
      r[p] = _mm256_add_ps(x, _mm256_mul_ps(_mm256_loadu_ps(row1 + 8 * p + 4), w11));
    }
    toComponents(_mm256_permute2f128_ps(r[0], r[2], 0x20), _mm256_permute2f128_ps(r[0], r[2], 0x31),
                 _mm256_permute2f128_ps(r[1], r[3], 0x20), _mm256_permute2f128_ps(r[1], r[3], 0x31), rgba);
  }

  static GPU_SIMD_INLINE void store(float* out, ptrdiff_t stride, unsigned mask, const V::F rgba[4]) {
    if (mask == 255u) {
#pragma GCC unroll 4
      for (int c = 0; c < 4; ++c) _mm256_storeu_ps(out + c * stride, rgba[c].v);
      return;
    }
    __m256i laneBit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    __m256i on = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(mask)), laneBit), laneBit);
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) _mm256_maskstore_ps(out + c * stride, on, rgba[c].v);
  }

  // Eight consecutive texels of a row as components (lane k: texel k), decoded
  // as texel<Code> decodes them: the row window's rows (texture_lanes_row_window.h).
  template <TexelCode Code>
    requires(Code != TexelCode::Decode)
  static GPU_SIMD_INLINE void windowComponents(const uint8_t* row, V::F c[4]) {
    if constexpr (Code == TexelCode::Float4) {
      // Texels k and k + 4 paired by blending two broadcast loads: loads and a
      // blend, where a lane-crossing shuffle would wait for the one shuffle unit.
      const float* f = reinterpret_cast<const float*>(row);
      auto texels = [f](int k) GPU_SIMD_INLINE_LAMBDA {
        return _mm256_blend_ps(_mm256_broadcast_ps(reinterpret_cast<const __m128*>(f + 4 * k)),
                               _mm256_broadcast_ps(reinterpret_cast<const __m128*>(f + 4 * k + 16)), 0xF0);
      };
      toComponents(texels(0), texels(1), texels(2), texels(3), c);
    } else {
      const __m256i texels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
      const __m256i byte = _mm256_set1_epi32(255);
      const __m256 scale = _mm256_set1_ps(1.0f / 255.0f);
      const int red = Code == TexelCode::Bgra8 ? 16 : 0, blue = Code == TexelCode::Bgra8 ? 0 : 16;
      c[0] = {_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(texels, red), byte)), scale)};
      c[1] = {_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(texels, 8), byte)), scale)};
      c[2] = {_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(texels, blue), byte)), scale)};
      c[3] = {_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(texels, 24)), scale)};
    }
  }

  // The row window's blend: each lane's texels picked from the two rows'
  // components at index and index + 1, weighted and summed as blend does.
  static GPU_SIMD_INLINE void windowBlend(const V::F top[4], const V::F bottom[4], V::I index, V::F a, float b,
                                          V::F rgba[4]) {
    const __m256 one = _mm256_set1_ps(1.0f), vb = _mm256_set1_ps(b);
    const __m256 oneMinusA = _mm256_sub_ps(one, a.v), oneMinusB = _mm256_sub_ps(one, vb);
    const __m256 w00 = _mm256_mul_ps(oneMinusA, oneMinusB), w10 = _mm256_mul_ps(a.v, oneMinusB);
    const __m256 w01 = _mm256_mul_ps(oneMinusA, vb), w11 = _mm256_mul_ps(a.v, vb);
    const __m256i left = index.v, right = _mm256_add_epi32(index.v, _mm256_set1_epi32(1));
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
      __m256 x = _mm256_mul_ps(_mm256_permutevar8x32_ps(top[c].v, left), w00);
      x = _mm256_add_ps(x, _mm256_mul_ps(_mm256_permutevar8x32_ps(top[c].v, right), w10));
      x = _mm256_add_ps(x, _mm256_mul_ps(_mm256_permutevar8x32_ps(bottom[c].v, left), w01));
      rgba[c] = {_mm256_add_ps(x, _mm256_mul_ps(_mm256_permutevar8x32_ps(bottom[c].v, right), w11))};
    }
  }
};

