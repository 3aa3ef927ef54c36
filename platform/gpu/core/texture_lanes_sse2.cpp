// The lane-group fetch for the baseline CPU (SSE2): groups of 8 lanes, 4 at a time.
#include "simd4.h"
#include "texture_lanes_kernels.h"

namespace gpu {
namespace lanes {
namespace sse2 {

namespace V = gpu::simd4;

// Supplies the SSE2 operations on four lanes. blend, point and span each build one RGBA texel per
// lane and pass the four to toComponents, which turns them into one vector per component; store
// then writes those vectors out under a lane mask. spanWeights has to run before span, which takes
// its result.
struct Isa {
  static GPU_SIMD_INLINE void toComponents(__m128 r0, __m128 r1, __m128 r2, __m128 r3, V::F rgba[4]) {
    // Component c of all four texels ends up in row c. The macro overwrites its arguments, which
    // are by-value copies here.
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    rgba[0] = {r0};
    rgba[1] = {r1};
    rgba[2] = {r2};
    rgba[3] = {r3};
  }

  template <int K>
  static GPU_SIMD_INLINE __m128 broadcast(__m128 x) {
    // The shuffle control must be a compile-time constant, so K is a template parameter.
    return _mm_shuffle_ps(x, x, _MM_SHUFFLE(K, K, K, K));
  }

  // (1-a)(1-b) T00 + a(1-b) T10 + (1-a)b T01 + ab T11 for lane K, left to right.
  template <int K, class Texel>
  static GPU_SIMD_INLINE __m128 blendLane(Texel& texel, const __m128 w[4]) {
    // Corners 0 to 3 are T00, T10, T01, T11. Float addition is not associative, so another order
    // of sums could differ in the last bits from fast::blend.
    __m128 r = _mm_mul_ps(texel(K, 0), broadcast<K>(w[0]));
    r = _mm_add_ps(r, _mm_mul_ps(texel(K, 1), broadcast<K>(w[1])));
    r = _mm_add_ps(r, _mm_mul_ps(texel(K, 2), broadcast<K>(w[2])));
    return _mm_add_ps(r, _mm_mul_ps(texel(K, 3), broadcast<K>(w[3])));
  }

  template <class Texel>
  static GPU_SIMD_INLINE void blend(Texel&& texel, V::F a, V::F b, V::F rgba[4]) {
    __m128 one = _mm_set1_ps(1.0f);
    __m128 oneMinusA = _mm_sub_ps(one, a.v), oneMinusB = _mm_sub_ps(one, b.v);
    // w[n] holds corner n's weight for all four lanes. A lane with a = 0.25 and b = 0.5 gets
    // 0.375, 0.125, 0.375 and 0.125.
    __m128 w[4] = {_mm_mul_ps(oneMinusA, oneMinusB), _mm_mul_ps(a.v, oneMinusB), _mm_mul_ps(oneMinusA, b.v),
                   _mm_mul_ps(a.v, b.v)};
    toComponents(blendLane<0>(texel, w), blendLane<1>(texel, w), blendLane<2>(texel, w), blendLane<3>(texel, w),
                 rgba);
  }

  template <class Texel>
  static GPU_SIMD_INLINE void point(Texel&& texel, V::F rgba[4]) {
    toComponents(texel(0), texel(1), texel(2), texel(3), rgba);
  }

  // The four weights of a span, in every lane.
  struct SpanWeights {
    __m128 w00, w10, w01, w11;
  };
  // One a and b serve all the lanes, so this suits only lanes that share the same fractions.
  static GPU_SIMD_INLINE SpanWeights spanWeights(float a, float b) {
    return {_mm_set1_ps((1.0f - a) * (1.0f - b)), _mm_set1_ps(a * (1.0f - b)), _mm_set1_ps((1.0f - a) * b),
            _mm_set1_ps(a * b)};
  }

  // Lane k blends columns k and k + 1 of both rows; each texel is loaded once.
  static GPU_SIMD_INLINE void span(const float* row0, const float* row1, const SpanWeights& w, V::F rgba[4]) {
    const __m128 w00 = w.w00, w10 = w.w10, w01 = w.w01, w11 = w.w11;
    // Both rows must have five consecutive readable texels (20 floats), since lane 3 also reads
    // column 4. No addressing is applied here.
    __m128 top = _mm_loadu_ps(row0), bottom = _mm_loadu_ps(row1);
    __m128 r[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      __m128 nextTop = _mm_loadu_ps(row0 + 4 * (k + 1)), nextBottom = _mm_loadu_ps(row1 + 4 * (k + 1));
      __m128 x = _mm_mul_ps(top, w00);
      x = _mm_add_ps(x, _mm_mul_ps(nextTop, w10));
      x = _mm_add_ps(x, _mm_mul_ps(bottom, w01));
      r[k] = _mm_add_ps(x, _mm_mul_ps(nextBottom, w11));
      top = nextTop;
      bottom = nextBottom;
    }
    toComponents(r[0], r[1], r[2], r[3], rgba);
  }

  static GPU_SIMD_INLINE void store(float* out, ptrdiff_t stride, unsigned mask, const V::F rgba[4]) {
    // With all lanes set, whole vectors can be written; otherwise the slots of unset lanes must
    // stay untouched, so single floats are copied.
    if (mask == 15u) {
#pragma GCC unroll 4
      for (int c = 0; c < 4; ++c) _mm_storeu_ps(out + c * stride, rgba[c].v);
      return;
    }
    // _mm_store_ps requires 16-byte alignment.
    alignas(16) float lanes[4][4];
    for (int c = 0; c < 4; ++c) _mm_store_ps(lanes[c], rgba[c].v);
    for (int lane = 0; lane < 4; ++lane)
      if (mask & (1u << lane))
        for (int c = 0; c < 4; ++c) out[c * stride + lane] = lanes[c][lane];
  }
};

}  // namespace sse2
}  // namespace lanes
}  // namespace gpu

#define GPU_LANES_NAMESPACE sse2
#include "texture_lanes_body.h"

namespace gpu {
namespace lanes {

namespace {
// Built at compile time, so it is ready even for callers that run during static initialisation.
constexpr Kernels kSse2Kernels{sse2::kLanes, sse2::kernelTable<false>(), sse2::kernelTable<true>()};
}

const Kernels& sse2Kernels() { return kSse2Kernels; }

}  // namespace lanes
}  // namespace gpu
