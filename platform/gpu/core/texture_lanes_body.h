// The lane-group fetch kernels, written once over the SIMD vector of simd4.h /
// simd8.h and compiled into each instruction set's translation unit.
//
// Before including this file a translation unit defines GPU_LANES_NAMESPACE
// (its own namespace under gpu::lanes, so the two compilations share no
// symbol), and in that namespace an alias V for its SIMD vector and a struct
// Isa with the parts that depend on the vector width:
//   blend(texel, a, b, rgba)  bilinear weighting of four texels per lane
//   point(texel, rgba)        one texel per lane
//   spanWeights(a, b)         a span's four weights (SpanWeights), in every lane
//   span(row0, row1, weights, rgba)  the coherent span: one weight pair, rows
//                             of kLanes + 1 consecutive float4 texels
//   store(out, stride, mask, rgba)
// where texel(lane, q) gives texel q (00, 10, 01, 11) of a lane as an __m128;
// and, if it has them, the row window's windowComponents and windowBlend
// (texture_lanes_row_window.h).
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
GPU_SIMD_INLINE F texelSpace(F coordinate, bool normalized, float scale) {
  return normalized ? coordinate * V::splat(scale) : coordinate;
}

GPU_SIMD_INLINE F texelSpace(F coordinate, const Axis& axis) {
  return texelSpace(coordinate, axis.normalized, axis.scale);
}

// xb in fixed point with 8 fractional bits, rounded to nearest: index * 256 +
// weight * 256.  NaN and infinities clamp to the limits first.
GPU_SIMD_INLINE I fixedPoint(F xb) {
  F f = xb * V::splat(256.0f) + V::splat(0.5f);
  f = V::min(V::max(f, V::splat(-kCoordinateLimit)), V::splat(kCoordinateLimit));
  return V::floorToInt(f);
}

GPU_SIMD_INLINE void split(I t, I& index, F& weight) {
  index = V::shiftRight<8>(t);
  weight = V::toFloat(t & V::splat(255)) * V::splat(1.0f / 256.0f);
}

// floor(x) with the same clamps, for point filtering.
GPU_SIMD_INLINE I floorIndex(F x) {
  return V::floorToInt(V::min(V::max(x, V::splat(-kCoordinateLimit)), V::splat(kCoordinateLimit)));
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

// address for one index (a lane of the span), the same texel as the vector
// form; valid is false only for a Border texel outside.
template <bool Border>
GPU_SIMD_INLINE int32_t addressOne(int32_t i, const Axis& axis, bool& valid) {
  const int32_t n = axis.size;
  valid = true;
  switch (axis.mode) {
    case Address::Wrap: {
      if (axis.powerOfTwoMask >= 0) return i & axis.powerOfTwoMask;
      int32_t r = i % n;
      return r < 0 ? r + n : r;
    }
    case Address::Mirror: {
      int32_t r = i % (2 * n);
      if (r < 0) r += 2 * n;
      return r < n ? r : 2 * n - 1 - r;
    }
    case Address::Clamp:
      return i < 0 ? 0 : (i > n - 1 ? n - 1 : i);
    case Address::Border:
      if (Border) valid = i >= 0 && i < n;
      return i < 0 ? 0 : (i > n - 1 ? n - 1 : i);
    case Address::MirrorOnce: {
      int32_t m = i < 0 ? -1 - i : i;
      return m > n - 1 ? n - 1 : m;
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

// The coherent span: every lane has lane 0's weight pair and row pair, and lane
// k's left column is lane 0's plus k (before addressing).  On the fixed-point
// coordinates that is one comparison per axis.
GPU_SIMD_INLINE bool isSpan(I tx, I ty) {
  I same = V::equal(tx - V::steps(256), V::splat(V::first(tx))) & V::equal(ty, V::splat(V::first(ty)));
  return V::bits(same) == kAllLanes;
}

// 8-bit weight of a fixed-point coordinate.
GPU_SIMD_INLINE float weightOf(int32_t t) { return static_cast<float>(t & 255) * (1.0f / 256.0f); }

// Whether the kLanes + 1 columns from i address to consecutive columns inside
// the level, the first at *column.
template <bool Border>
GPU_SIMD_INLINE bool consecutiveColumns(int32_t i, const Axis& x, int32_t& column) {
  bool valid;
  column = addressOne<Border>(i, x, valid);
  for (int k = 1; valid && k <= kLanes; ++k)
    if (addressOne<Border>(i + k, x, valid) != column + k) return false;
  return valid;
}

// A span of float texels from lane 0's fixed-point coordinates whose columns
// address in order inside the level while its rows cross a seam or an edge:
// read in place from the two rows, each addressed once.  False, with nothing
// written, when its columns do not or a row is a border row.
template <bool Border>
GPU_SIMD_INLINE bool spanOfAddressedRows(const Level& level, int32_t tx, int32_t ty, float* out, ptrdiff_t stride) {
  const int32_t j = ty >> 8;
  bool validRow0, validRow1;
  int32_t column;
  const size_t row0 = static_cast<size_t>(addressOne<Border>(j, level.y, validRow0));
  const size_t row1 = static_cast<size_t>(addressOne<Border>(j + 1, level.y, validRow1));
  if (!validRow0 || !validRow1 || !consecutiveColumns<Border>(tx >> 8, level.x, column)) return false;
  const size_t pitch = static_cast<size_t>(level.rowPitch);
  const uint8_t* first = level.texels + (static_cast<size_t>(column) << 4);
  F rgba[4];
  Isa::span(reinterpret_cast<const float*>(first + row0 * pitch), reinterpret_cast<const float*>(first + row1 * pitch),
            Isa::spanWeights(weightOf(tx), weightOf(ty)), rgba);
  Isa::store(out, stride, kAllLanes, rgba);
  return true;
}

template <class K>
concept HasSpanAcrossSeam = requires(const float* row, const typename K::SpanWeights& w, F* rgba) {
  K::spanAcrossSeam(row, row, 0, 1, w, rgba);
};

// A span of float texels from lane 0's fixed-point coordinates whose columns
// cross the wrap seam of a level at least kLanes + 1 texels wide (so once) and
// whose rows address inside: read in place, where the Isa can, the columns
// after the seam taken from the start of each row.  False, with nothing
// written, otherwise.
template <bool Border, class K = Isa>
GPU_SIMD_INLINE bool spanAcrossSeam(const Level& level, int32_t tx, int32_t ty, float* out, ptrdiff_t stride) {
  if constexpr (HasSpanAcrossSeam<K>) {
    const Axis& x = level.x;
    if (x.mode != Address::Wrap || x.powerOfTwoMask < 0 || x.size <= kLanes) return false;
    const int32_t column = (tx >> 8) & x.powerOfTwoMask, before = x.size - column;
    if (before > kLanes) return false;  // no seam inside
    const int32_t j = ty >> 8;
    bool validRow0, validRow1;
    const size_t row0 = static_cast<size_t>(addressOne<Border>(j, level.y, validRow0));
    const size_t row1 = static_cast<size_t>(addressOne<Border>(j + 1, level.y, validRow1));
    if (!validRow0 || !validRow1) return false;
    const size_t pitch = static_cast<size_t>(level.rowPitch);
    F rgba[4];
    K::spanAcrossSeam(reinterpret_cast<const float*>(level.texels + row0 * pitch),
                      reinterpret_cast<const float*>(level.texels + row1 * pitch), column, before,
                      K::spanWeights(weightOf(tx), weightOf(ty)), rgba);
    K::store(out, stride, kAllLanes, rgba);
    return true;
  } else {
    return false;
  }
}

// A span of texels to decode, from lane 0's fixed-point coordinates, addressed
// column by column (seams, edges and the border included): each of the
// kLanes + 1 texels of a row is decoded once, into a staging row.
template <TexelCode Code, bool Border>
__attribute__((noinline)) void spanAddressed(const Level& level, int32_t tx, int32_t ty, float* out,
                                             ptrdiff_t stride) {
  const int32_t i = tx >> 8, j = ty >> 8;
  bool validRow0, validRow1;
  const size_t row0 = static_cast<size_t>(addressOne<Border>(j, level.y, validRow0)) *
                      static_cast<size_t>(level.rowPitch);
  const size_t row1 = static_cast<size_t>(addressOne<Border>(j + 1, level.y, validRow1)) *
                      static_cast<size_t>(level.rowPitch);
  alignas(32) float staged0[4 * (kLanes + 1)], staged1[4 * (kLanes + 1)];
  for (int k = 0; k <= kLanes; ++k) {
    bool valid;
    const int32_t c = addressOne<Border>(i + k, level.x, valid);
    const uint8_t* column = level.texels + (static_cast<size_t>(c) << level.texelShift);
    _mm_store_ps(staged0 + 4 * k, texelOrBorder<Code, Border>(level, column + row0, valid && validRow0 ? -1 : 0));
    _mm_store_ps(staged1 + 4 * k, texelOrBorder<Code, Border>(level, column + row1, valid && validRow1 ? -1 : 0));
  }
  F rgba[4];
  Isa::span(staged0, staged1, Isa::spanWeights(weightOf(tx), weightOf(ty)), rgba);
  Isa::store(out, stride, kAllLanes, rgba);
}

#include "texture_lanes_row_window.h"

// Any kLanes lanes from their fixed-point coordinates, four texels each.
template <TexelCode Code, bool Border>
GPU_SIMD_INLINE void linearLanes(const Level& level, I tx, I ty, unsigned mask, float* out, ptrdiff_t stride) {
  I i, j;
  F a, b;
  split(tx, i, a);
  split(ty, j, b);
  I vx0, vx1, vy0, vy1;
  I i0 = address<Border>(i, level.x, vx0);
  I i1 = address<Border>(i + V::splat(1), level.x, vx1);
  I j0 = address<Border>(j, level.y, vy0);
  I j1 = address<Border>(j + V::splat(1), level.y, vy1);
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
  F rgba[4];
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

// The split of one part's coordinates, shared by the span loop and the parts
// it hands on.
struct PartScale {
  bool normalizedX, normalizedY;
  F scaleX, scaleY;
};

GPU_SIMD_INLINE I splitX(const PartScale& k, const float* u) {
  return fixedPoint((k.normalizedX ? V::load(u) * k.scaleX : V::load(u)) - V::splat(0.5f));
}

GPU_SIMD_INLINE I splitY(const PartScale& k, F v) {
  return fixedPoint((k.normalizedY ? v * k.scaleY : v) - V::splat(0.5f));
}

GPU_SIMD_INLINE I splitY(const PartScale& k, const float* v) { return splitY(k, V::load(v)); }

GPU_SIMD_INLINE void splitPart(const PartScale& k, const float* u, const float* v, I& tx, I& ty) {
  tx = splitX(k, u);
  ty = splitY(k, v);
}

// A part that is neither read in place nor a row window: a span across a seam
// or an edge, or any other lanes.  Out of line, so the span loop keeps its
// constants in registers.
template <TexelCode Code, bool Border>
__attribute__((noinline)) void fetchOtherPart(const Level& level, const float* u, const float* v, unsigned part,
                                              float* out, ptrdiff_t stride) {
  const PartScale k{level.x.normalized, level.y.normalized, V::splat(level.x.scale), V::splat(level.y.scale)};
  I tx, ty;
  splitPart(k, u, v, tx, ty);
  if (part == kAllLanes && isSpan(tx, ty)) {
    if (Code != TexelCode::Float4) return spanAddressed<Code, Border>(level, V::first(tx), V::first(ty), out, stride);
    // Float texels are gathered lane by lane faster than they are staged.
    if (spanAcrossSeam<Border>(level, V::first(tx), V::first(ty), out, stride) ||
        spanOfAddressedRows<Border>(level, V::first(tx), V::first(ty), out, stride))
      return;
  }
  linearLanes<Code, Border>(level, tx, ty, part, out, stride);
}

// Where a call's spans at steps of (StepX, StepY) texels from group 0 are read
// in place: the upper-left texel of group 0's span, or null when a span would
// leave the level or cross a seam.  t and s are lane 0's fixed-point
// coordinates.
template <int StepX, int StepY>
GPU_SIMD_INLINE const uint8_t* spansCorner(const Level& level, int groups, int32_t t, int32_t s) {
  // Every part's first column and row must be inside: columns reach
  // c0 + (groups - 1) StepX + 8 - kLanes, rows r0 + (groups - 1) StepY (tested
  // once c0 and r0 are, so the sums cannot wrap).
  const int32_t c0 = (t >> 8) & level.x.spanMask, r0 = (s >> 8) & level.y.spanMask;
  const uint32_t column = static_cast<uint32_t>(c0), row = static_cast<uint32_t>(r0);
  if (column >= level.x.spanStarts || row >= level.y.spanStarts ||
      column + static_cast<uint32_t>((groups - 1) * StepX + 8 - kLanes) >= level.x.spanStarts ||
      row + static_cast<uint32_t>((groups - 1) * StepY) >= level.y.spanStarts)
    return nullptr;
  return level.texels + static_cast<size_t>(r0) * static_cast<size_t>(level.rowPitch) +
         (static_cast<size_t>(c0) << 4);
}

// Whether every lane of the call is in its place: lane l of group g at lane
// 0's fixed-point coordinates plus (l + g StepX, g StepY) texels, each lane's
// coordinates split.  tx0 and ty0 are part 0's.
template <int StepX, int StepY>
GPU_SIMD_INLINE bool spansByEveryLane(const PartScale& k, const float* u, const float* v, int groups, I tx0, I ty0) {
  const int32_t t = V::first(tx0), s = V::first(ty0);
  const I columns = V::splat(t) + V::steps(256);
  I same = V::equal(tx0, columns) & V::equal(ty0, V::splat(s));
  for (int first = kLanes; first < 8 * groups; first += kLanes) {
    const int g = first / 8;
    I tx, ty;
    splitPart(k, u + first, v + first, tx, ty);
    same = same & V::equal(tx, columns + V::splat(256 * (first % 8 + g * StepX))) &
           V::equal(ty, V::splat(s + 256 * g * StepY));
  }
  return V::bits(same) == kAllLanes;
}

GPU_SIMD_INLINE bool sameBits(const float* a, const float* b) { return std::memcmp(a, b, sizeof(float)) == 0; }

GPU_SIMD_INLINE I splatBits(const float* x) {
  int32_t bits;
  std::memcpy(&bits, x, sizeof(bits));
  return V::splat(bits);
}

// The checks of spansByEqualBits over a call's n lanes (n a multiple of 8),
// kLanes at a time here; an Isa with wider registers may have its own
// (runColumnsFit, oneValue and blockRepeats, the same answers).
template <class K>
concept HasWideChecks = requires(const float* p) { K::oneValue(p, 8); };

// Whether lanes 0 .. n - 1 of u split to the columns t + 256 l of a run (part
// 0's given: tx0 fits).
template <class K = Isa>
GPU_SIMD_INLINE bool runColumnsFit(const PartScale& k, const float* u, int n, int32_t t) {
  if constexpr (HasWideChecks<K>) {
    return K::runColumnsFit(u, n, t, k.normalizedX, V::first(k.scaleX));
  } else {
    const I columns = V::splat(t) + V::steps(256);
    I split = V::splat(-1);
    for (int first = kLanes; first < n; first += kLanes) {
      split = split & V::equal(splitX(k, u + first), columns + V::splat(256 * first));
      // Rows of lanes a fraction of a texel apart (enlarged) end here.
      if (first == 8 && V::bits(split) != kAllLanes) return false;
    }
    return V::bits(split) == kAllLanes;
  }
}

// Whether lanes 0 .. n - 1 of v have v[0]'s bits (part 0's may be taken as
// known: its split fits).
template <class K = Isa>
GPU_SIMD_INLINE bool oneValue(const float* v, int n) {
  if constexpr (HasWideChecks<K>) {
    return K::oneValue(v, n);
  } else {
    const I v0 = splatBits(v);
    I repeat = V::splat(-1);
    for (int first = kLanes; first < n; first += kLanes) repeat = repeat & V::equal(V::loadBits(v + first), v0);
    return V::bits(repeat) == kAllLanes;
  }
}

// Whether every group of lanes 8 .. n - 1 has group 0's u bits and one v, its
// first lane's, bit for bit (group 0's own v are split).
template <class K = Isa>
GPU_SIMD_INLINE bool blockRepeats(const float* u, const float* v, int n) {
  if constexpr (HasWideChecks<K>) {
    return K::blockRepeats(u, v, n);
  } else {
    I repeat = V::splat(-1);
    for (int first = 8; first < n; first += kLanes)
      repeat = repeat & V::equal(V::loadBits(u + first), V::loadBits(u + first % 8)) &
               V::equal(V::loadBits(v + first), splatBits(v + 8 * (first / 8)));
    return V::bits(repeat) == kAllLanes;
  }
}

// What spansByEqualBits found: the spans, no spans (a split that every lane's
// check makes too did not fit), or nothing, for the bits did not repeat.
enum class Verdict : uint8_t { Spans, NotSpans, Unknown };

// The same with less splitting where the coordinates repeat bit for bit (equal
// bits split to equal fixed point, NaN included): a block whose groups' u are
// group 0's and whose groups' v are each one value needs only group 0's u and
// one v per group split (the groups' first lanes together); a run whose v are
// all lane 0's needs only its u split.  Every split it makes is one lane's own,
// so one that does not fit is NotSpans whatever the bits; Unknown, when they do
// not repeat so, says nothing: the caller then asks spansByEveryLane.
template <int StepX, int StepY>
GPU_SIMD_INLINE Verdict spansByEqualBits(const PartScale& k, const float* u, const float* v, int groups, I tx0,
                                         I ty0) {
  static_assert((StepX == 0 && StepY == 1) || (StepX == 8 && StepY == 0));
  const int32_t t = V::first(tx0), s = V::first(ty0);
  const I columns = V::splat(t) + V::steps(256);
  I split = V::equal(tx0, columns) & V::equal(ty0, V::splat(s));  // part 0's lanes whose splits fit
  if (StepY == 0) {
    if (V::bits(split) != kAllLanes || !runColumnsFit(k, u, 8 * groups, t)) return Verdict::NotSpans;
    return oneValue(v, 8 * groups) ? Verdict::Spans : Verdict::Unknown;
  }
  for (int first = kLanes; first < 8; first += kLanes) {  // group 0's other parts
    I tx, ty;
    splitPart(k, u + first, v + first, tx, ty);
    split = split & V::equal(tx, columns + V::splat(256 * first)) & V::equal(ty, V::splat(s));
  }
  if (V::bits(split) != kAllLanes) return Verdict::NotSpans;
  // The groups' first lanes' rows (in a register lane by lane: stored to memory
  // and loaded as a vector they would wait for the stores).  A pixel block
  // enlarged from fewer texels is told here, before its bits are compared.
  const I rows = V::splat(s) + V::steps(256);
  unsigned inPlace = 0;
  for (int g = 0; g < groups; g += kLanes) {
    const F firsts = V::fromLanes([&](int lane) GPU_SIMD_INLINE_LAMBDA { return v[8 * (g + lane < groups ? g + lane : 0)]; });
    inPlace |= V::bits(V::equal(splitY(k, firsts), rows + V::splat(256 * g))) << g;
  }
  const unsigned all = (1u << groups) - 1;
  if ((inPlace & all) != all) return Verdict::NotSpans;
  return blockRepeats(u, v, 8 * groups) ? Verdict::Spans : Verdict::Unknown;
}

template <class K>
concept HasSpansDown = requires(const uint8_t* row, const typename K::SpanWeights& w, float* out) {
  K::spansDown(row, size_t{0}, 1, w, out, 0);
};

template <class K = Isa>
GPU_SIMD_INLINE void spansDown(const uint8_t* row0, size_t pitch, int count, const typename K::SpanWeights& w,
                               float* out, ptrdiff_t stride) {
  if constexpr (HasSpansDown<K>) K::spansDown(row0, pitch, count, w, out, stride);
}

template <class K>
concept HasSpansAlong = requires(const uint8_t* row, const typename K::SpanWeights& w, float* out) {
  K::spansAlong(row, size_t{0}, 1, w, out, 0);
};

template <class K = Isa>
GPU_SIMD_INLINE bool spansAlong(const uint8_t* row0, size_t pitch, int count, const typename K::SpanWeights& w,
                                float* out, ptrdiff_t stride) {
  if constexpr (HasSpansAlong<K>)
    return K::spansAlong(row0, pitch, count, w, out, stride);
  else
    return false;
}

// The spans of a call from group 0's upper-left texel and lane 0's weights.
// aheadBelow: a block asks for its lower rows two blocks on (see below).
template <int StepX, int StepY>
GPU_SIMD_INLINE void readSpans(const Level& level, const uint8_t* corner, int groups, int32_t t, int32_t s, float* out,
                               ptrdiff_t stride, bool aheadBelow = true) {
  const size_t pitch = static_cast<size_t>(level.rowPitch);
  const typename Isa::SpanWeights weights = Isa::spanWeights(weightOf(t), weightOf(s));
  // A block's upper row is the one the last step's neighbouring band may have
  // written on another core, and blocks come left to right: the next block's
  // upper row, asked for now, is near when it comes.  (Two blocks ahead was no
  // faster; all nine rows no faster on many threads and unsteady on one.)
  if (StepY == 1) {
    const char* ahead = reinterpret_cast<const char*>(corner + 16 * 8);
    _mm_prefetch(ahead, _MM_HINT_T0);
    _mm_prefetch(ahead + 64, _MM_HINT_T0);
    _mm_prefetch(ahead + 16 * 9 - 1, _MM_HINT_T0);
  }
  if constexpr (StepY == 1 && HasSpansDown<Isa>) {
    if (aheadBelow)
      for (int g = 0; g < groups; ++g) {  // as below
        const char* below = reinterpret_cast<const char*>(corner + static_cast<size_t>(g + 1) * pitch + 16 * 16);
        _mm_prefetch(below, _MM_HINT_T0);
        _mm_prefetch(below + 64, _MM_HINT_T0);
        _mm_prefetch(below + 16 * 9 - 1, _MM_HINT_T0);
      }
    return spansDown(corner, pitch, groups, weights, out, stride);
  }
  if (StepX == 8 && spansAlong(corner, pitch, groups, weights, out, stride)) return;
  for (int first = 0; first < 8 * groups; first += kLanes) {
    const int g = first / 8;
    const uint8_t* row0 =
        corner + static_cast<size_t>(g * StepY) * pitch + static_cast<size_t>(16 * (first % 8 + g * StepX));
    F rgba[4];
    // Each lower row is new to the call, and the blocks after run on to the
    // right along it: the span two blocks on, asked for now.  (On a 1280 x 720
    // picture drawn 1:1, read from memory, the block's rows waited on those
    // loads: the next block's lines took 17-28% off the pass on 2 threads, two
    // blocks on 5% more; the filter's steps, whose rows are near, alike.)
    if (StepY == 1 && first % 8 == 0) {
      const char* below = reinterpret_cast<const char*>(row0 + pitch + 16 * 16);
      _mm_prefetch(below, _MM_HINT_T0);
      _mm_prefetch(below + 64, _MM_HINT_T0);
      _mm_prefetch(below + 16 * 9 - 1, _MM_HINT_T0);
    }
    Isa::span(reinterpret_cast<const float*>(row0), reinterpret_cast<const float*>(row0 + pitch), weights, rgba);
    Isa::store(out + first, stride, kAllLanes, rgba);
  }
}

template <class K>
concept HasSpansAlongAcrossSeam = requires(const uint8_t* row, const typename K::SpanWeights& w, float* out) {
  K::spansAlongAcrossSeam(row, size_t{0}, 8, 1, w, out, 0);
};

// A run of spans whose groups after the first are read in place from after
// (group 1's upper-left texel) and whose group 0's first lane's left texel is
// the last of a wrapping row, the rest of the row's first: read as one run
// from the row's lines where the Isa can.  False, with nothing written,
// otherwise.  t and s are lane 0's fixed-point coordinates.
template <class K = Isa>
GPU_SIMD_INLINE bool runAcrossSeam(const Level& level, const uint8_t* after, int groups, int32_t t, int32_t s,
                                   float* out, ptrdiff_t stride) {
  if constexpr (HasSpansAlongAcrossSeam<K>) {
    const Axis& x = level.x;
    if (x.mode != Address::Wrap || x.powerOfTwoMask < 0 || ((t >> 8) & x.powerOfTwoMask) != x.size - 1) return false;
    const uint8_t* row0 = after - 16 * 7;  // group 1 starts at column 7
    return K::spansAlongAcrossSeam(row0, static_cast<size_t>(level.rowPitch), x.size, groups,
                                   K::spanWeights(weightOf(t), weightOf(s)), out, stride);
  } else {
    return false;
  }
}

// The groups of a call as spans at steps of (StepX, StepY) texels from group
// 0, read in place when every lane is in its place and every texel inside the
// level; false, with nothing written, otherwise.  Group 0 alone may cross a
// seam or an edge (the first span of a row, or the top of a column of blocks):
// it then goes as a part of its own would and the others still read in place.
// tx0 and ty0 are part 0's fixed-point coordinates; byEqualBits: try
// spansByEqualBits first.  With proof, nothing is read and *proof tells what
// proved the call.
template <int StepX, int StepY, bool Border>
GPU_SIMD_INLINE bool spansAtSteps(const Level& level, const PartScale& k, const float* u, const float* v, int groups,
                                  I tx0, I ty0, bool byEqualBits, float* out, ptrdiff_t stride, SpanProof* proof) {
  const int32_t t = V::first(tx0), s = V::first(ty0);
  const int32_t t1 = t + 256 * StepX, s1 = s + 256 * StepY;  // group 1's
  const uint8_t* corner = spansCorner<StepX, StepY>(level, groups, t, s);
  const uint8_t* after = corner ? nullptr : spansCorner<StepX, StepY>(level, groups - 1, t1, s1);
  if (!corner && !after) return false;
  SpanProof how = SpanProof::EqualBits;
  const Verdict verdict = byEqualBits ? spansByEqualBits<StepX, StepY>(k, u, v, groups, tx0, ty0) : Verdict::Unknown;
  if (verdict == Verdict::NotSpans) return false;
  if (verdict == Verdict::Unknown) {
    if (!spansByEveryLane<StepX, StepY>(k, u, v, groups, tx0, ty0)) return false;
    how = SpanProof::EveryLane;
  }
  if (proof) {
    *proof = how;
  } else if (corner) {
    readSpans<StepX, StepY>(level, corner, groups, t, s, out, stride);
  } else if (StepX != 8 || !runAcrossSeam(level, after, groups, t, s, out, stride)) {
    for (int first = 0; first < 8; first += kLanes)
      fetchOtherPart<TexelCode::Float4, Border>(level, u + first, v + first, kAllLanes, out + first, stride);
    readSpans<StepX, StepY>(level, after, groups - 1, t1, s1, out + 8, stride);
  }
  return true;
}

// A whole call of float texels whose groups are spans in one of two shapes: a
// block (group g is group 0's span g rows lower, as pixel batches come) or a
// run along a row (group g 8 g columns on, as kernels' rows of threads come).
// Then the parts share one weight pair and lane 0's split, and each part's
// rows follow from it.  Group 1 tells the shape: its first lane's u bitwise
// lane 0's can only be a block, its v so only a run; else its split decides.
template <TexelCode Code, bool Border>
GPU_SIMD_INLINE bool spanBlock(const Level& level, const PartScale& k, const float* u, const float* v, uint64_t mask,
                               int groups, float* out, ptrdiff_t stride, SpanProof* proof = nullptr) {
  if (Code != TexelCode::Float4 || groups < 2 || mask != ~0ull >> (64 - 8 * groups)) return false;
  I tx0, ty0;
  splitPart(k, u, v, tx0, ty0);
  if (sameBits(u + 8, u)) return spansAtSteps<0, 1, Border>(level, k, u, v, groups, tx0, ty0, true, out, stride, proof);
  if (sameBits(v + 8, v)) return spansAtSteps<8, 0, Border>(level, k, u, v, groups, tx0, ty0, true, out, stride, proof);
  I tx1, ty1;
  splitPart(k, u + 8, v + 8, tx1, ty1);  // group 1's first part
  const int32_t t = V::first(tx0), s = V::first(ty0), t1 = V::first(tx1), s1 = V::first(ty1);
  if (t1 == t && s1 == s + 256)
    return spansAtSteps<0, 1, Border>(level, k, u, v, groups, tx0, ty0, false, out, stride, proof);
  if (t1 == t + 256 * 8 && s1 == s)
    return spansAtSteps<8, 0, Border>(level, k, u, v, groups, tx0, ty0, false, out, stride, proof);
  return false;
}

// What spanBlock would read a call by, reading nothing (for tests).
template <TexelCode Code, bool Linear, bool Border>
SpanProof spanProof(const Level& level, const float* u, const float* v, uint64_t mask, int groups) {
  if (!Linear) return SpanProof::None;
  const PartScale k{level.x.normalized, level.y.normalized, V::splat(level.x.scale), V::splat(level.y.scale)};
  SpanProof proof = SpanProof::None;
  return spanBlock<Code, Border>(level, k, u, v, mask, groups, nullptr, 0, &proof) ? proof : SpanProof::None;
}

// The byte offsets in a row of the 5 columns from i0 on (the left texels of a
// group's lanes among the first 4), each addressed; false for a border's.
template <class K, bool Border>
GPU_SIMD_INLINE bool narrowColumns(const Level& level, int32_t i0, int32_t offsets[K::kNarrowLastLeft + 2]) {
  for (int c = 0; c < K::kNarrowLastLeft + 2; ++c) {
    bool valid;
    offsets[c] = addressOne<Border>(i0 + c, level.x, valid) << level.texelShift;
    if (!valid) return false;
  }
  return true;
}

// Whether every lane's column lies 0 .. kNarrowLastLeft columns from the
// first lane's, which is then i0, with index the lanes' distances.
template <class K>
GPU_SIMD_INLINE bool narrowLanes(I i, int32_t& i0, I& index) {
  i0 = V::first(i);
  index = i - V::splat(i0);
  return V::bits(V::greater(index, V::splat(K::kNarrowLastLeft)) | V::greater(V::splat(0), index)) == 0;
}

// rowWindowBlock's block where its columns do not address in place (they
// reach over an edge or a seam) but every lane's left texel is among 4
// consecutive columns from the first lane's: those 5 columns are addressed one
// by one, once for the call, and each row's texels gathered from them; groups
// go two at a time as there.  False, with nothing written, when the call is
// not such a block of an even number of groups, or a column is a border's.
template <TexelCode Code, bool Border, class K>
GPU_SIMD_INLINE bool rowWindowBlockAddressed(const Level& level, const PartScale& k, const float* u, const float* v,
                                             int groups, I tx, float* out, ptrdiff_t stride) {
  if constexpr (!HasNarrowPairBlend<K>) {
    return false;
  } else {
    int32_t i0, offsets[K::kNarrowLastLeft + 2];
    I index;
    if (!narrowLanes<K>(V::shiftRight<8>(tx), i0, index) || groups % 2 != 0 || !blockRepeats(u, v, 8 * groups) ||
        !narrowColumns<K, Border>(level, i0, offsets))
      return false;
    const F a = V::toFloat(tx & V::splat(255)) * V::splat(1.0f / 256.0f);
    const F firsts = V::fromLanes([&](int lane) GPU_SIMD_INLINE_LAMBDA { return v[8 * (lane < groups ? lane : 0)]; });
    alignas(32) int32_t rows[kLanes];
    V::store(rows, splitY(k, firsts));
    const typename K::NarrowPicks picks = K::narrowPicks(index);
    for (int g = 0; g < groups; g += 2) {
      const int32_t s0 = rows[g], s1 = rows[g + 1];
      const uint8_t *top0, *bottom0, *top1, *bottom1;
      if (!windowRows<Border>(level, s0 >> 8, 0, top0, bottom0) || !windowRows<Border>(level, s1 >> 8, 0, top1, bottom1)) {
        fetchOtherPart<Code, Border>(level, u + 8 * g, v + 8 * g, kAllLanes, out + 8 * g, stride);
        fetchOtherPart<Code, Border>(level, u + 8 * g + 8, v + 8 * g + 8, kAllLanes, out + 8 * g + 8, stride);
        continue;
      }
      auto row = [&](const uint8_t* r) GPU_SIMD_INLINE_LAMBDA { return K::narrowRowAt(r, offsets); };
      K::narrowPairBlend(row(top0), row(bottom0), row(top1), row(bottom1), picks, a, weightOf(s0), weightOf(s1),
                         out + 8 * g, stride);
    }
    return true;
  }
}

// A call of whole groups that are one block of enlarged rows of float texels
// (as pixel batches come): every group's u group 0's bit for bit and one v per
// group, group 0's lanes on one row, and group 0's columns a row window's
// (texture_lanes_row_window.h).  Group 0's columns, weights and window then
// serve every group, which adds only its rows; a group whose rows are a
// border's goes as a part of its own would.  False, with nothing written, when
// the call is not such a block.
template <TexelCode Code, bool Border, class K = Isa>
GPU_SIMD_INLINE bool rowWindowBlock(const Level& level, const PartScale& k, const float* u, const float* v,
                                    int groups, float* out, ptrdiff_t stride) {
  if constexpr (Code != TexelCode::Float4 || !HasWindowInPlace<Isa> || kLanes != 8) {  // a part a group
    return false;
  } else {
    const I tx = splitX(k, u), ty = splitY(k, v);
    if (V::bits(V::equal(ty, V::splat(V::first(ty)))) != kAllLanes) return false;
    const I i = V::shiftRight<8>(tx);
    int32_t base, offset;
    const bool inPlace = windowBase(level.x, V::first(i), base, offset);
    const I index = i - V::splat(offset);
    if (!inPlace || !inWindow(index)) return rowWindowBlockAddressed<Code, Border, K>(level, k, u, v, groups, tx, out, stride);
    if (!blockRepeats(u, v, 8 * groups)) return false;
    const F a = V::toFloat(tx & V::splat(255)) * V::splat(1.0f / 256.0f);
    // The groups' rows from their first lanes' v, in a register lane by lane.
    const F firsts = V::fromLanes([&](int lane) GPU_SIMD_INLINE_LAMBDA { return v[8 * (lane < groups ? lane : 0)]; });
    alignas(32) int32_t rows[kLanes];
    V::store(rows, splitY(k, firsts));
    int g = 0;
    if constexpr (HasNarrowPairBlend<K>) {
      // Pairs of groups whose rows are all the level's (no border row): two
      // groups to a register.
      if (V::bits(V::greater(index, V::splat(K::kNarrowLastLeft))) == 0) {
        const typename K::NarrowPicks picks = K::narrowPicks(index);
        for (; g + 1 < groups; g += 2) {
          const int32_t s0 = rows[g], s1 = rows[g + 1];
          const uint8_t *top0, *bottom0, *top1, *bottom1;
          if (!windowRows<Border>(level, s0 >> 8, base, top0, bottom0) ||
              !windowRows<Border>(level, s1 >> 8, base, top1, bottom1))
            break;  // these two and the rest one at a time
          prefetchNextWindows(level, top0, bottom0);
          prefetchNextWindows(level, top1, bottom1);
          auto row = [](const uint8_t* r) GPU_SIMD_INLINE_LAMBDA { return K::narrowRow(reinterpret_cast<const float*>(r)); };
          K::narrowPairBlend(row(top0), row(bottom0), row(top1), row(bottom1), picks, a, weightOf(s0), weightOf(s1),
                             out + 8 * g, stride);
        }
      }
    }
    for (; g < groups; ++g) {
      const int32_t s = rows[g];
      const uint8_t *row0, *row1;
      if (!windowRows<Border>(level, s >> 8, base, row0, row1)) {
        fetchOtherPart<Code, Border>(level, u + 8 * g, v + 8 * g, kAllLanes, out + 8 * g, stride);
        continue;
      }
      prefetchNextWindows(level, row0, row1);
      F rgba[4];
      windowInPlace<Isa>(reinterpret_cast<const float*>(row0), reinterpret_cast<const float*>(row1), index, a,
                         weightOf(s), rgba);
      Isa::store(out + 8 * g, stride, kAllLanes, rgba);
    }
    return true;
  }
}

// Two groups of a run on one row pair (top and bottom its rows' first
// texels, b its vertical weight) whose columns do not address in place (one
// reaches over an edge or across a seam) but whose lanes' left texels are
// among 4 columns from each group's first lane's: each group's 5 columns are
// addressed one by one and its rows' texels gathered from them, and the two
// groups go as one register.  False, with nothing written, otherwise.
template <class K, bool Border>
GPU_SIMD_INLINE bool rowWindowPairAddressed(const Level& level, const PartScale& k, const uint8_t* top,
                                            const uint8_t* bottom, float b, const float* u, float* out,
                                            ptrdiff_t stride) {
  if constexpr (!HasNarrowPairBlend<K>) {
    return false;
  } else {
    const I tx0 = splitX(k, u), tx1 = splitX(k, u + 8);
    int32_t i0, i1, offsets0[K::kNarrowLastLeft + 2], offsets1[K::kNarrowLastLeft + 2];
    I index0, index1;
    if (!narrowLanes<K>(V::shiftRight<8>(tx0), i0, index0) || !narrowLanes<K>(V::shiftRight<8>(tx1), i1, index1) ||
        !narrowColumns<K, Border>(level, i0, offsets0) || !narrowColumns<K, Border>(level, i1, offsets1))
      return false;
    const F a0 = V::toFloat(tx0 & V::splat(255)) * V::splat(1.0f / 256.0f);
    const F a1 = V::toFloat(tx1 & V::splat(255)) * V::splat(1.0f / 256.0f);
    K::narrowPairBlend(K::narrowRowAt(top, offsets0), K::narrowRowAt(bottom, offsets0), K::narrowRowAt(top, offsets1),
                       K::narrowRowAt(bottom, offsets1), K::narrowPicks(index0, index1), a0, a1, b, b, out, stride);
    return true;
  }
}

// A call of whole groups along one row (as kernels' runs come): every lane's v
// lane 0's bit for bit and group 0 no span.  Groups go two at a time (0 and 1,
// 2 and 3, ...) as one row window where they are one (rowWindowPair), else
// each as a row window of its own or as a part of its own would.  False, with
// nothing written, when the call is not such a run.
template <TexelCode Code, bool Border, class K = Isa>
GPU_SIMD_INLINE bool rowWindowRun(const Level& level, const PartScale& k, const float* u, const float* v,
                                  int groups, float* out, ptrdiff_t stride) {
  if constexpr (Code != TexelCode::Float4 || !HasWindowPairInPlace<K> || kLanes != 8) {  // a part a group
    return false;
  } else {
    if (V::bits(V::equal(V::loadBits(v), splatBits(v))) != kAllLanes || !oneValue(v, 8 * groups)) return false;
    const I ty = splitY(k, v);
    I tx = splitX(k, u);
    if (isSpan(tx, ty)) return false;
    // One row pair and one vertical weight for the whole run; border rows go
    // as the general path takes them.
    const int32_t s = V::first(ty);
    const uint8_t *top, *bottom;
    if (!rowPairStarts<Border>(level, s >> 8, top, bottom)) return false;
    const float b = weightOf(s);
    // Every pair's columns split before any pair is read: a pair's reads wait
    // on its split and its window's place, and those of the pairs after it
    // are then under way.
    typename K::PairSplit split[kMaxGroups / 2];
    for (int p = 0; p < groups / 2; ++p) split[p] = K::splitPair(u + 16 * p, level.x.normalized, level.x.scale);
    WindowRows held;
    for (int g = 0; g < groups; ++g) {
      const int first = 8 * g;
      if (g % 2 == 0 && g + 1 < groups &&
          (rowWindowPair<K>(level, top, bottom, b, split[g / 2], out + first, stride) ||
           rowWindowPairAddressed<K, Border>(level, k, top, bottom, b, u + first, out + first, stride))) {
        ++g;
        continue;
      }
      if (g > 0) tx = splitX(k, u + first);
      if (!rowWindowLanes<Code, Border>(level, tx, ty, out + first, stride, &held))
        fetchOtherPart<Code, Border>(level, u + first, v + first, kAllLanes, out + first, stride);
    }
    return true;
  }
}

// A whole call as a block or a run of row windows, when it is one.  Out of
// line, so the span loop keeps its registers and its code as it was.
template <TexelCode Code, bool Border>
__attribute__((noinline)) bool rowWindowCall(const Level& level, const float* u, const float* v, int groups,
                                             float* out, ptrdiff_t stride) {
  const PartScale k{level.x.normalized, level.y.normalized, V::splat(level.x.scale), V::splat(level.y.scale)};
  if (sameBits(u + 8, u)) return rowWindowBlock<Code, Border>(level, k, u, v, groups, out, stride);
  return sameBits(v + 8, v) && rowWindowRun<Code, Border>(level, k, u, v, groups, out, stride);
}

// Groups of 8 lanes, kLanes at a time; a part with no lane on is not read.
// Each part's coordinates are split first; a whole part that forms a span
// inside the level (across no seam or edge) is noted and read in place after
// all parts are split, so that no span's loads wait on the splitting before
// them.  Other spans go column by column, every other part lane by lane.
template <TexelCode Code, bool Linear, bool Border>
void fetchGroup(const Level& level, const float* u, const float* v, uint64_t mask, int groups, float* out,
                ptrdiff_t stride) {
  if (!Linear) {
    for (int first = 0; first < 8 * groups; first += kLanes) {
      unsigned part = static_cast<unsigned>(mask >> first) & kAllLanes;
      if (part) pointLanes<Code, Border>(level, u + first, v + first, part, out + first, stride);
    }
    return;
  }
  // Kept in locals (stores to out could otherwise alias them), the vectors
  // broadcast once per call.
  const PartScale k{level.x.normalized, level.y.normalized, V::splat(level.x.scale), V::splat(level.y.scale)};
  const int32_t spanMaskX = level.x.spanMask, spanMaskY = level.y.spanMask;
  const uint32_t startsX = Code == TexelCode::Float4 ? level.x.spanStarts : 0u;
  const uint32_t startsY = level.y.spanStarts;
  const uint8_t* texels = level.texels;
  const size_t pitch = static_cast<size_t>(level.rowPitch);
  if (spanBlock<Code, Border>(level, k, u, v, mask, groups, out, stride)) return;
  struct InPlace {
    const uint8_t* row0;  // the first texel of the span's upper row
    int32_t first;        // its first lane
    int32_t fractions;    // its weights' 8-bit fractions, u's low
  };
  constexpr int kMaxParts = kMaxGroups * 8 / kLanes;
  InPlace spans[kMaxParts];
  int count = 0;
  WindowRows windowRows;
  for (int first = 0; first < 8 * groups; first += kLanes) {
    const unsigned part = static_cast<unsigned>(mask >> first) & kAllLanes;
    if (!part) continue;
    I tx, ty;
    splitPart(k, u + first, v + first, tx, ty);
    if (part != kAllLanes || !isSpan(tx, ty)) {
      // A whole call whose first group is no span may be a block or run of row windows.
      if (HasWindowPairInPlace<Isa> && first == 0 && groups >= 2 && mask == ~0ull >> (64 - 8 * groups) &&
          rowWindowCall<Code, Border>(level, u, v, groups, out, stride))
        return;
      if (part != kAllLanes ||
          !rowWindowLanes<Code, Border>(level, tx, ty, out + first, stride, groups > 1 ? &windowRows : nullptr))
        fetchOtherPart<Code, Border>(level, u + first, v + first, part, out + first, stride);
      continue;
    }
    const int32_t t = V::first(tx), s = V::first(ty);
    const int32_t c0 = (t >> 8) & spanMaskX, r0 = (s >> 8) & spanMaskY;
    if (static_cast<uint32_t>(c0) >= startsX || static_cast<uint32_t>(r0) >= startsY) {
      fetchOtherPart<Code, Border>(level, u + first, v + first, part, out + first, stride);
      continue;
    }
    const uint8_t* row0 = texels + static_cast<size_t>(r0) * pitch + (static_cast<size_t>(c0) << 4);
    spans[count++] = {row0, first, (t & 255) | (s & 255) << 8};
    // Spans mostly come along a row: the next to the right reads the lower row's
    // next kLanes texels, which no span above it has read (the upper row was the
    // lower one of the span above).  Asked for now, they are near when it comes.
    const uint8_t* ahead = row0 + pitch + 16 * (kLanes + 1);
    _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(ahead + 8 * kLanes), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(ahead + 16 * kLanes - 1), _MM_HINT_T0);
  }
  int32_t knownWeights = -1;  // the fractions spanWeights was last given (none yet)
  typename Isa::SpanWeights weights;
  for (int n = 0; n < count; ++n) {
    const InPlace& span = spans[n];
    if (span.fractions != knownWeights) {
      weights = Isa::spanWeights(weightOf(span.fractions), weightOf(span.fractions >> 8));
      knownWeights = span.fractions;
    }
    F rgba[4];
    Isa::span(reinterpret_cast<const float*>(span.row0), reinterpret_cast<const float*>(span.row0 + pitch), weights,
              rgba);
    Isa::store(out + span.first, stride, kAllLanes, rgba);
  }
}

// A block's reads need only its corner and weights, which a block right of
// the last one has at known coordinates: read first, they wait for no
// coordinate, and the checks of the coordinates run beside them.
template <bool Border>
bool guessedBlock(const Level& level, const float* u, const float* v, float* out, ptrdiff_t stride,
                  BlockGuess& guess) {
  constexpr int kGroups = 8;
  const uint8_t* guessed = guess.valid ? spansCorner<0, 1>(level, kGroups, guess.t, guess.s) : nullptr;
  // In a run of blocks left to right the lower rows are the ones the blocks
  // before read on: out of a cache (a filter's steps over the texture the
  // step before wrote) they come in time without asking, and the 24 requests
  // a block cost more than they save (3-5% of a step on 2 threads); read from
  // memory (a 1280 x 720 picture drawn 1:1) they do not.
  if (guessed) readSpans<0, 1>(level, guessed, kGroups, guess.t, guess.s, out, stride, level.rowsFromMemory);
  const PartScale k{level.x.normalized, level.y.normalized, V::splat(level.x.scale), V::splat(level.y.scale)};
  I tx0, ty0;
  splitPart(k, u, v, tx0, ty0);
  const int32_t t = V::first(tx0), s = V::first(ty0);
  const bool same = guessed && t == guess.t && s == guess.s;
  guess = {t + 256 * 8, s, true};
  SpanProof proof = SpanProof::None;
  return same && sameBits(u + 8, u) &&
         spansAtSteps<0, 1, Border>(level, k, u, v, kGroups, tx0, ty0, true, nullptr, 0, &proof);
}

template <bool Border>
constexpr Kernels::Table kernelTable() {
  return {{{fetchGroup<TexelCode::Float4, false, Border>, fetchGroup<TexelCode::Float4, true, Border>},
           {fetchGroup<TexelCode::Rgba8, false, Border>, fetchGroup<TexelCode::Rgba8, true, Border>},
           {fetchGroup<TexelCode::Bgra8, false, Border>, fetchGroup<TexelCode::Bgra8, true, Border>},
           {fetchGroup<TexelCode::Decode, false, Border>, fetchGroup<TexelCode::Decode, true, Border>}},
          {{spanProof<TexelCode::Float4, false, Border>, spanProof<TexelCode::Float4, true, Border>},
           {spanProof<TexelCode::Rgba8, false, Border>, spanProof<TexelCode::Rgba8, true, Border>},
           {spanProof<TexelCode::Bgra8, false, Border>, spanProof<TexelCode::Bgra8, true, Border>},
           {spanProof<TexelCode::Decode, false, Border>, spanProof<TexelCode::Decode, true, Border>}},
          guessedBlock<Border>};
}

}  // namespace GPU_LANES_NAMESPACE
}  // namespace lanes
}  // namespace gpu
