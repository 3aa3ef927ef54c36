// Inline fast paths of the texture unit, for callers that sample one texel at a
// time in a hot loop (the CUDA tex2D) and for the batched path.  Internal to the
// software GPU, but compiled into the program too: texture_unit.cpp includes it,
// and so does every device module the program compiles (compute/kernels), whose
// tex2D inlines it through the CUDA device-side header's detail
// (include/detail/cuda_device_fetch_store.h, which says why).
//
// The filtering math here IS the texture unit's: texture_unit.cpp uses the same
// helpers for its general path, so every path weights texels identically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <xmmintrin.h>

#include "gpu/core/image.h"

namespace gpu {

struct SamplerDesc;

namespace fast {

// Fixed-point coordinates beyond this are clamped before conversion to int, so
// infinities and NaN (which reads as the low limit) cannot overflow.
constexpr float kCoordinateLimit = 1073741824.0f;  // 2^30, in 1/256 texel

#define GPU_FAST_INLINE inline __attribute__((always_inline))

// Splits a texel-space coordinate xb into floor(xb) and the fraction held with 8
// fractional bits, as hardware does: xb in fixed point with 8 fractional bits,
// rounded to nearest, is index * 256 + weight * 256.
GPU_FAST_INLINE void splitCoordinate(float xb, int& index, float& weight) {
  __m128 f = _mm_set_ss(xb * 256.0f + 0.5f);
  f = _mm_min_ss(_mm_max_ss(f, _mm_set_ss(-kCoordinateLimit)), _mm_set_ss(kCoordinateLimit));
  float clamped = _mm_cvtss_f32(f);
  int t = static_cast<int>(clamped);
  t -= clamped < static_cast<float>(t) ? 1 : 0;  // floor
  index = t >> 8;
  weight = static_cast<float>(t & 255) * (1.0f / 256.0f);
}

typedef float Float4 __attribute__((vector_size(16)));
typedef int Int4 __attribute__((vector_size(16)));

// splitCoordinate on four coordinates at once; bit for bit the scalar result.
GPU_FAST_INLINE void splitCoordinate4(Float4 xb, Int4& index, Float4& weight) {
  __m128 f = static_cast<__m128>(xb * 256.0f + 0.5f);
  f = _mm_min_ps(_mm_max_ps(f, _mm_set1_ps(-kCoordinateLimit)), _mm_set1_ps(kCoordinateLimit));
  Float4 clamped = static_cast<Float4>(f);
  Int4 t = __builtin_convertvector(clamped, Int4);
  t += (clamped < __builtin_convertvector(t, Float4));  // a true comparison is -1
  index = t >> 8;
  weight = __builtin_convertvector(t & 255, Float4) * (1.0f / 256.0f);
}

GPU_FAST_INLINE int wrapIndex(int i, int size, int powerOfTwoMask) {
  if (powerOfTwoMask >= 0) return i & powerOfTwoMask;
  int r = i % size;
  return r < 0 ? r + size : r;
}

// One level of RGBA32Float texels, set up once per bind or per batch.
struct LinearWrapLevel {
  const uint8_t* texels = nullptr;
  size_t rowPitch = 0;
  int width = 0;
  int height = 0;
  float widthF = 0.0f;
  float heightF = 0.0f;
  int maskX = -1;  // width - 1 when width is a power of two, else -1
  int maskY = -1;
};

inline bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

inline LinearWrapLevel makeLinearWrapLevel(const Image& image, int mip) {
  LinearWrapLevel level;
  level.texels = image.data(mip);
  level.rowPitch = image.rowPitch(mip);
  level.width = image.width(mip);
  level.height = image.height(mip);
  level.widthF = static_cast<float>(level.width);
  level.heightF = static_cast<float>(level.height);
  level.maskX = isPowerOfTwo(level.width) ? level.width - 1 : -1;
  level.maskY = isPowerOfTwo(level.height) ? level.height - 1 : -1;
  return level;
}

// Whether a fetch through view and sampler at level of detail 0 is the case
// sampleLinearWrap computes (one RGBA32Float level, bilinear, wrap in u and v,
// normalized coordinates), and if so that level.  The texture unit decides it
// with its own mip selection, so a caller taking the inline path reads what
// gpu::sample would.
bool linearWrapLevelOf(const ImageView& view, const SamplerDesc& sampler, LinearWrapLevel& level);

GPU_FAST_INLINE Float4 loadFloat4(const uint8_t* p) {
  Float4 v;
  std::memcpy(&v, p, 16);
  return v;
}

// Bilinear weighting of four texels, in the order of the filter formula:
// (1-a)(1-b) T00 + a(1-b) T10 + (1-a)b T01 + ab T11.  With 8-bit a and b every
// weight is exact, so the only rounding is in the products and the sum.
GPU_FAST_INLINE Float4 blend(Float4 t00, Float4 t10, Float4 t01, Float4 t11, float a, float b) {
  float w00 = (1.0f - a) * (1.0f - b);
  float w10 = a * (1.0f - b);
  float w01 = (1.0f - a) * b;
  float w11 = a * b;
  return t00 * w00 + t10 * w10 + t01 * w01 + t11 * w11;
}

// Normalized (u, v), linear filtering, wrap in both directions.
GPU_FAST_INLINE Float4 sampleLinearWrap(const LinearWrapLevel& level, float u, float v) {
  // Both coordinates split at once, lanes 0 and 1 of one vector: the same
  // operations as splitCoordinate, in half the instructions.
  Int4 index;
  Float4 weight;
  splitCoordinate4(Float4{u, v, 0.0f, 0.0f} * Float4{level.widthF, level.heightF, 0.0f, 0.0f} - 0.5f, index, weight);
  int i = index[0], j = index[1];
  float a = weight[0], b = weight[1];
  int i0 = wrapIndex(i, level.width, level.maskX);
  int i1 = wrapIndex(i + 1, level.width, level.maskX);
  int j0 = wrapIndex(j, level.height, level.maskY);
  int j1 = wrapIndex(j + 1, level.height, level.maskY);
  const uint8_t* row0 = level.texels + static_cast<size_t>(j0) * level.rowPitch;
  const uint8_t* row1 = level.texels + static_cast<size_t>(j1) * level.rowPitch;
  return blend(loadFloat4(row0 + static_cast<size_t>(i0) * 16), loadFloat4(row0 + static_cast<size_t>(i1) * 16),
               loadFloat4(row1 + static_cast<size_t>(i0) * 16), loadFloat4(row1 + static_cast<size_t>(i1) * 16), a,
               b);
}

}  // namespace fast
}  // namespace gpu
