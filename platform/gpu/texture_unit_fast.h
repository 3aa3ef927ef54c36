// Inline fast paths of the texture unit, for callers that sample one texel at a
// time in a hot loop (the CUDA tex2D) and for the batched path.  Internal to the
// software GPU: included by texture_unit.cpp and by the CUDA device-side header,
// never by the program.
//
// The filtering math here IS the texture unit's: texture_unit.cpp uses the same
// helpers for its general path, so every path weights texels identically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image.h"

namespace gpu {
namespace fast {

// Coordinates beyond this many texels are clamped before conversion to int, so
// infinities and NaN (which reads as the low limit) cannot overflow.
constexpr float kCoordinateLimit = 1073741824.0f;  // 2^30

// Splits a texel-space coordinate xb into floor(xb) and the fraction quantised to
// 8 fractional bits (rounded to nearest, so the fraction may become exactly 1).
inline void splitCoordinate(float xb, int& index, float& weight) {
  xb = xb > -kCoordinateLimit ? xb : -kCoordinateLimit;
  xb = xb < kCoordinateLimit ? xb : kCoordinateLimit;
  int t = static_cast<int>(xb);
  t -= (xb < static_cast<float>(t)) ? 1 : 0;
  float a = xb - static_cast<float>(t);
  weight = static_cast<float>(static_cast<int>(a * 256.0f + 0.5f)) * (1.0f / 256.0f);
  index = t;
}

typedef float Float4 __attribute__((vector_size(16)));
typedef int Int4 __attribute__((vector_size(16)));

// splitCoordinate on four coordinates at once, in SSE2 vector operations; gives
// bit for bit what the scalar version gives.
inline void splitCoordinate4(Float4 xb, Int4& index, Float4& weight) {
  const Float4 low = Float4{} - kCoordinateLimit, high = Float4{} + kCoordinateLimit;
  xb = xb > low ? xb : low;
  xb = xb < high ? xb : high;
  Int4 t = __builtin_convertvector(xb, Int4);
  Float4 tf = __builtin_convertvector(t, Float4);
  t += (xb < tf);  // a true comparison is -1
  Float4 a = xb - __builtin_convertvector(t, Float4);
  weight = __builtin_convertvector(__builtin_convertvector(a * 256.0f + 0.5f, Int4), Float4) * (1.0f / 256.0f);
  index = t;
}

inline int wrapIndex(int i, int size, int powerOfTwoMask) {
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

inline Float4 loadFloat4(const uint8_t* p) {
  Float4 v;
  std::memcpy(&v, p, 16);
  return v;
}

// Bilinear weighting of four texels, in the order of the filter formula:
// (1-a)(1-b) T00 + a(1-b) T10 + (1-a)b T01 + ab T11.  With 8-bit a and b every
// weight is exact, so the only rounding is in the products and the sum.
inline Float4 blend(Float4 t00, Float4 t10, Float4 t01, Float4 t11, float a, float b) {
  float w00 = (1.0f - a) * (1.0f - b);
  float w10 = a * (1.0f - b);
  float w01 = (1.0f - a) * b;
  float w11 = a * b;
  return t00 * w00 + t10 * w10 + t01 * w01 + t11 * w11;
}

// Normalized (u, v), linear filtering, wrap in both directions.
inline Float4 sampleLinearWrap(const LinearWrapLevel& level, float u, float v) {
  int i, j;
  float a, b;
  splitCoordinate(u * level.widthF - 0.5f, i, a);
  splitCoordinate(v * level.heightF - 0.5f, j, b);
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
