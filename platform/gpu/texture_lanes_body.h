// The lane-group fetch kernels, written once over the SIMD vector of simd4.h /
// simd8.h and compiled into each instruction set's translation unit.
//
// Before including this file a translation unit defines GPU_LANES_NAMESPACE
// (its own namespace under gpu::lanes, so the two compilations share no
// symbol), and in that namespace an alias V for its SIMD vector and a struct
// Isa with the parts that depend on the vector width:
//   blend(texel, a, b, rgba)  bilinear weighting of four texels per lane
//   point(texel, rgba)        one texel per lane
//   span(row0, row1, a, b, rgba)  the coherent span: one weight pair, rows of
//                             kLanes + 1 consecutive float4 texels
//   store(out, stride, mask, rgba)
// where texel(lane, q) gives texel q (00, 10, 01, 11) of a lane as an __m128.
//
// The arithmetic is the scalar texture unit's, operation for operation:
// texture_unit_fast.h's splitCoordinate, the addressing of texture_unit.cpp and
// fast::blend's weights and order.
#include <cstring>

namespace gpu {
namespace lanes {
namespace GPU_LANES_NAMESPACE {

using V::F;
using V::I;
constexpr int kLanes = V::kLanes;
constexpr unsigned kAllLanes = (1u << kLanes) - 1;
constexpr float kCoordinateLimit = 1073741824.0f;  // as fast::kCoordinateLimit

// Texel coordinates are used as they are (not multiplied by 1, which would flush
// subnormals to zero under flush-to-zero where the scalar path keeps them).
GPU_SIMD_INLINE F texelSpace(F coordinate, const Axis& axis) {
  return axis.normalized ? coordinate * V::splat(axis.scale) : coordinate;
}

// xb in fixed point with 8 fractional bits, rounded to nearest, as index and
// weight; NaN and infinities clamp to the limits first.
GPU_SIMD_INLINE void split(F xb, I& index, F& weight) {
  F f = xb * V::splat(256.0f) + V::splat(0.5f);
  f = V::min(V::max(f, V::splat(-kCoordinateLimit)), V::splat(kCoordinateLimit));
  I t = V::truncate(f);
  t = t + V::less(f, V::toFloat(t));  // floor: a true comparison is -1
  index = V::shiftRight<8>(t);
  weight = V::toFloat(t & V::splat(255)) * V::splat(1.0f / 256.0f);
}

// floor(x) with the same clamps, for point filtering.
GPU_SIMD_INLINE I floorIndex(F x) {
  x = V::min(V::max(x, V::splat(-kCoordinateLimit)), V::splat(kCoordinateLimit));
  I t = V::truncate(x);
  return t + V::less(x, V::toFloat(t));
}

// i mod n in [0, n) for |i| <= 2^30 + 1 (what split and floorIndex produce).
// A quotient estimated in float is off by at most 65 at that size, and the
// remainder it leaves is exact in 32-bit integers; a second estimate on that
// small remainder is off by at most one.
GPU_SIMD_INLINE I reduce(I i, int32_t n, float reciprocal) {
  return i - V::multiply(floorIndex(V::toFloat(i) * V::splat(reciprocal)), n);
}

GPU_SIMD_INLINE I modulo(I i, int32_t n, float reciprocal) {
  I r = reduce(reduce(i, n, reciprocal), n, reciprocal);
  r = r + (V::greater(V::splat(0), r) & V::splat(n));
  return r - (V::greater(r, V::splat(n - 1)) & V::splat(n));
}

GPU_SIMD_INLINE I clampIndex(I i, int32_t n) {
  I nonNegative = i & (V::shiftRight<31>(i) ^ V::splat(-1));
  return V::select(V::greater(nonNegative, V::splat(n - 1)), V::splat(n - 1), nonNegative);
}

// Texel index i of an axis through its address mode.  With Border, valid gets
// all ones where the texel is inside and the index is clamped, so it can be read.
template <bool Border>
GPU_SIMD_INLINE I address(I i, const Axis& axis, I& valid) {
  const int32_t n = axis.size;
  valid = V::splat(-1);
  switch (axis.mode) {
    case Address::Wrap:
      if (axis.powerOfTwoMask >= 0) return i & V::splat(axis.powerOfTwoMask);
      return modulo(i, n, axis.reciprocal);
    case Address::Mirror: {
      I r = axis.powerOfTwoMask >= 0 ? i & V::splat(2 * n - 1) : modulo(i, 2 * n, axis.mirrorReciprocal);
      return V::select(V::greater(V::splat(n), r), r, V::splat(2 * n - 1) - r);
    }
    case Address::Clamp:
      return clampIndex(i, n);
    case Address::Border:
      if (Border) valid = (V::shiftRight<31>(i) ^ V::splat(-1)) & V::greater(V::splat(n), i);
      return clampIndex(i, n);
    case Address::MirrorOnce: {
      I m = i ^ V::shiftRight<31>(i);  // -1 - i for negative i
      return V::select(V::greater(m, V::splat(n - 1)), V::splat(n - 1), m);
    }
  }
  return i;
}

// Lane offsets go to memory and come back as scalar loads: left to itself the
// compiler extracts them from the vector one by one, which costs more.
template <class T>
GPU_SIMD_INLINE void readBack(T& stored) {
  asm volatile("" : : "r"(&stored) : "memory");
}

template <TexelCode Code>
GPU_SIMD_INLINE __m128 texel(const Level& level, const uint8_t* p) {
  if (Code == TexelCode::Float4) return _mm_loadu_ps(reinterpret_cast<const float*>(p));
  if (Code == TexelCode::Decode) {
    float rgba[4];
    level.decode(p, rgba);
    return _mm_loadu_ps(rgba);
  }
  int32_t bytes;
  std::memcpy(&bytes, p, 4);
  __m128i zero = _mm_setzero_si128();
  __m128i c = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
  if (Code == TexelCode::Bgra8) c = _mm_shuffle_epi32(c, _MM_SHUFFLE(3, 0, 1, 2));
  return _mm_mul_ps(_mm_cvtepi32_ps(c), _mm_set1_ps(1.0f / 255.0f));  // as format.cpp's decodeUnorm8
}

// A texel, or the border colour where it lies outside.
template <TexelCode Code, bool Border>
GPU_SIMD_INLINE __m128 texelOrBorder(const Level& level, const uint8_t* p, int32_t valid) {
  __m128 t = texel<Code>(level, p);
  if (!Border) return t;
  __m128 keep = _mm_castsi128_ps(_mm_set1_epi32(valid));
  return _mm_or_ps(_mm_and_ps(keep, t), _mm_andnot_ps(keep, _mm_loadu_ps(level.border)));
}

// The coherent span: every lane has one weight pair and one row pair, and lane
// k's left column is lane 0's plus k, before addressing.  Then the lanes read
// kLanes + 1 columns of two rows, each texel once.
GPU_SIMD_INLINE bool isSpan(I i, I j, F a, F b) {
  I same = V::equal(i, V::splat(V::first(i)) + V::iota()) & V::equal(j, V::splat(V::first(j))) &
           V::equal(a, V::splat(V::first(a))) & V::equal(b, V::splat(V::first(b)));
  return V::bits(same) == kAllLanes;
}

template <TexelCode Code, bool Border>
GPU_SIMD_INLINE void span(const Level& level, I i0, I i1, I vx0, I vx1, I j0, I j1, I vy0, I vy1, F a, F b,
                          F rgba[4]) {
  const int32_t c0 = V::first(i0);
  const size_t row0 = static_cast<size_t>(V::first(j0)) * static_cast<size_t>(level.rowPitch);
  const size_t row1 = static_cast<size_t>(V::first(j1)) * static_cast<size_t>(level.rowPitch);
  // Columns address(i + k) for k = 0..kLanes: i0's lanes and i1's last lane.
  I consecutive = V::equal(i0, V::splat(c0) + V::iota()) & V::equal(i1, V::splat(c0 + 1) + V::iota());
  if (Border) consecutive = consecutive & vx0 & vx1 & V::splat(V::first(vy0) & V::first(vy1));
  if (Code == TexelCode::Float4 && V::bits(consecutive) == kAllLanes) {
    const uint8_t* column = level.texels + (static_cast<size_t>(c0) << 4);
    Isa::span(reinterpret_cast<const float*>(column + row0), reinterpret_cast<const float*>(column + row1),
              V::first(a), V::first(b), rgba);
    return;
  }
  // A seam, a reflection, the border or a texel to decode inside the span: the
  // kLanes + 1 texels of each row into a staging row first.
  alignas(32) int32_t columns[2 * kLanes], validX[2 * kLanes];
  V::store(columns, i0);
  V::store(columns + kLanes, i1);
  V::store(validX, vx0);
  V::store(validX + kLanes, vx1);
  columns[kLanes] = columns[2 * kLanes - 1];
  validX[kLanes] = validX[2 * kLanes - 1];
  const int32_t validRow0 = V::first(vy0), validRow1 = V::first(vy1);
  alignas(32) float staged0[4 * (kLanes + 1)], staged1[4 * (kLanes + 1)];
  for (int k = 0; k <= kLanes; ++k) {
    const uint8_t* column = level.texels + (static_cast<size_t>(columns[k]) << level.texelShift);
    _mm_store_ps(staged0 + 4 * k,
                 texelOrBorder<Code, Border>(level, column + row0, validX[k] & validRow0));
    _mm_store_ps(staged1 + 4 * k,
                 texelOrBorder<Code, Border>(level, column + row1, validX[k] & validRow1));
  }
  Isa::span(staged0, staged1, V::first(a), V::first(b), rgba);
}

template <TexelCode Code, bool Border>
GPU_SIMD_INLINE void linearLanes(const Level& level, const float* u, const float* v, unsigned mask, float* out,
                                 ptrdiff_t stride) {
  F xs = texelSpace(V::load(u), level.x), ys = texelSpace(V::load(v), level.y);
  I i, j;
  F a, b;
  split(xs - V::splat(0.5f), i, a);
  split(ys - V::splat(0.5f), j, b);
  I vx0, vx1, vy0, vy1;
  I i0 = address<Border>(i, level.x, vx0);
  I i1 = address<Border>(i + V::splat(1), level.x, vx1);
  I j0 = address<Border>(j, level.y, vy0);
  I j1 = address<Border>(j + V::splat(1), level.y, vy1);
  F rgba[4];
  if (mask == kAllLanes && isSpan(i, j, a, b)) {
    span<Code, Border>(level, i0, i1, vx0, vx1, j0, j1, vy0, vy1, a, b, rgba);
    Isa::store(out, stride, mask, rgba);
    return;
  }
  I row0 = V::multiply(j0, level.rowPitch), row1 = V::multiply(j1, level.rowPitch);
  I col0 = V::shiftLeft(i0, level.texelShift), col1 = V::shiftLeft(i1, level.texelShift);
  alignas(32) int32_t offset[4][kLanes];
  V::store(offset[0], row0 + col0);
  V::store(offset[1], row0 + col1);
  V::store(offset[2], row1 + col0);
  V::store(offset[3], row1 + col1);
  alignas(32) int32_t valid[4][kLanes];
  if (Border) {
    V::store(valid[0], vx0 & vy0);
    V::store(valid[1], vx1 & vy0);
    V::store(valid[2], vx0 & vy1);
    V::store(valid[3], vx1 & vy1);
  }
  readBack(offset);
  const uint8_t* texels = level.texels;
  Isa::blend(
      [&](int lane, int q) GPU_SIMD_INLINE_LAMBDA {
        return texelOrBorder<Code, Border>(level, texels + offset[q][lane], Border ? valid[q][lane] : -1);
      },
      a, b, rgba);
  Isa::store(out, stride, mask, rgba);
}

template <TexelCode Code, bool Border>
GPU_SIMD_INLINE void pointLanes(const Level& level, const float* u, const float* v, unsigned mask, float* out,
                                ptrdiff_t stride) {
  I vx, vy;
  I i = address<Border>(floorIndex(texelSpace(V::load(u), level.x)), level.x, vx);
  I j = address<Border>(floorIndex(texelSpace(V::load(v), level.y)), level.y, vy);
  alignas(32) int32_t offset[kLanes], valid[kLanes];
  V::store(offset, V::multiply(j, level.rowPitch) + V::shiftLeft(i, level.texelShift));
  if (Border) V::store(valid, vx & vy);
  readBack(offset);
  const uint8_t* texels = level.texels;
  F rgba[4];
  Isa::point(
      [&](int lane) GPU_SIMD_INLINE_LAMBDA {
        return texelOrBorder<Code, Border>(level, texels + offset[lane], Border ? valid[lane] : -1);
      },
      rgba);
  Isa::store(out, stride, mask, rgba);
}

// Groups of 8 lanes, kLanes at a time; a part with no lane on is not read.
template <TexelCode Code, bool Linear, bool Border>
void fetchGroup(const Level& level, const float* u, const float* v, uint64_t mask, int groups, float* out,
                ptrdiff_t stride) {
  for (int first = 0; first < 8 * groups; first += kLanes) {
    unsigned part = static_cast<unsigned>(mask >> first) & kAllLanes;
    if (!part) continue;
    if (Linear)
      linearLanes<Code, Border>(level, u + first, v + first, part, out + first, stride);
    else
      pointLanes<Code, Border>(level, u + first, v + first, part, out + first, stride);
  }
}

template <bool Border>
constexpr Kernels::Table kernelTable() {
  return {{{fetchGroup<TexelCode::Float4, false, Border>, fetchGroup<TexelCode::Float4, true, Border>},
           {fetchGroup<TexelCode::Rgba8, false, Border>, fetchGroup<TexelCode::Rgba8, true, Border>},
           {fetchGroup<TexelCode::Bgra8, false, Border>, fetchGroup<TexelCode::Bgra8, true, Border>},
           {fetchGroup<TexelCode::Decode, false, Border>, fetchGroup<TexelCode::Decode, true, Border>}}};
}

}  // namespace GPU_LANES_NAMESPACE
}  // namespace lanes
}  // namespace gpu
