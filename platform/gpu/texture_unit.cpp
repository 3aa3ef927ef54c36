// The texture unit.  Sections:
//   addressing     one texel index through wrap / mirror / clamp / border / mirror-once
//   level fetch    point and bilinear filtering on one mip level
//   mip selection  LOD bias and clamps, point or linear between levels
//   batched path   the specialised RGBA32Float / linear / wrap / level-0 case, then the general loop
#include "texture_unit.h"

#include <cmath>
#include <cstring>

#include <xmmintrin.h>

#include "texture_unit_fast.h"

namespace gpu {
namespace {

// ---- addressing -------------------------------------------------------------

constexpr int kBorder = -1;

// Maps texel index i of an axis of n texels; kBorder means "use the border colour".
int addressTexel(int i, int n, AddressMode mode) {
  switch (mode) {
    case AddressMode::Wrap: {
      // The remainder takes the sign of i, so a negative result is moved up by n: with n = 4, i =
      // -1 gives -1 and then 3.
      int r = i % n;
      return r < 0 ? r + n : r;
    }
    case AddressMode::Mirror: {
      // One period is the axis forwards and then backwards, with the edge texel repeated. With n =
      // 4, i = 4 gives 8 - 1 - 4 = 3, and i = -1 becomes 7 and then 0.
      int period = 2 * n;
      int r = i % period;
      if (r < 0) r += period;
      return r < n ? r : period - 1 - r;
    }
    case AddressMode::Clamp:
      return i < 0 ? 0 : (i >= n ? n - 1 : i);
    case AddressMode::Border:
      return (i < 0 || i >= n) ? kBorder : i;
    case AddressMode::MirrorOnce: {
      // Reflects once about zero, then clamps: with n = 4, i = -4 gives 3 and i = -5 gives 4,
      // which is held at 3. Writing -1 - i instead of negating i keeps even the lowest int from
      // overflowing.
      int m = i < 0 ? -1 - i : i;
      return m >= n ? n - 1 : m;
    }
  }
  return 0;
}

// ---- level fetch ------------------------------------------------------------

struct LevelRef {
  const uint8_t* texels;
  size_t rowPitch;
  int width;
  int height;
  const FormatInfo* info;
};

// The result only points into the image, so the image must outlive it. mip counts from the image's
// own level 0, so callers add the view's mostDetailedMip first.
LevelRef levelOf(const Image& image, int mip) {
  return LevelRef{image.data(mip), image.rowPitch(mip), image.width(mip), image.height(mip), &image.info()};
}

void fetchTexel(const LevelRef& level, const SamplerDesc& s, int x, int y, float rgba[4]) {
  int ax = addressTexel(x, level.width, s.addressU);
  int ay = addressTexel(y, level.height, s.addressV);
  // One axis outside under Border is enough to give the border colour. The test must come before
  // the address computation, since kBorder is not a usable index.
  if (ax == kBorder || ay == kBorder) {
    std::memcpy(rgba, s.borderColor, sizeof(float) * 4);
    return;
  }
  level.info->decode(level.texels + static_cast<size_t>(ay) * level.rowPitch +
                         static_cast<size_t>(ax) * level.info->bytesPerTexel,
                     rgba);
}

// Texel-space coordinate of (u, v) on this level.
inline float toTexelSpace(float coord, int size, bool normalized) {
  return normalized ? coord * static_cast<float>(size) : coord;
}

inline int floorToInt(float x) {
  // The comparison is written so that NaN fails it and takes the low limit; both limits fit in an
  // int, which keeps the conversion below defined.
  x = x > -fast::kCoordinateLimit ? x : -fast::kCoordinateLimit;
  x = x < fast::kCoordinateLimit ? x : fast::kCoordinateLimit;
  int t = static_cast<int>(x);
  // The conversion truncates towards zero, so negative fractions need one less: -0.25 truncates to
  // 0 and becomes -1, while -2.0 stays -2.
  return t - ((x < static_cast<float>(t)) ? 1 : 0);
}

void sampleLevel(const LevelRef& level, const SamplerDesc& s, Filter filter, float u, float v, float rgba[4]) {
  float xs = toTexelSpace(u, level.width, s.normalizedCoords);
  float ys = toTexelSpace(v, level.height, s.normalizedCoords);
  if (filter == Filter::Point) {
    fetchTexel(level, s, floorToInt(xs), floorToInt(ys), rgba);
    return;
  }
  int i, j;
  float a, b;
  // Texel centres lie at half-integers, hence the shift by 0.5. For xs = 2.25 the shifted value
  // 1.75 gives i = 1 and a = 0.75, so texel 2 gets three times the weight of texel 1.
  fast::splitCoordinate(xs - 0.5f, i, a);
  fast::splitCoordinate(ys - 0.5f, j, b);
  float t00[4], t10[4], t01[4], t11[4];
  // Each neighbour goes through the address mode separately, so a footprint across an edge can
  // wrap round or blend with the border colour. Adding 1 cannot overflow because splitCoordinate
  // limits the index to 2^30.
  fetchTexel(level, s, i, j, t00);
  fetchTexel(level, s, i + 1, j, t10);
  fetchTexel(level, s, i, j + 1, t01);
  fetchTexel(level, s, i + 1, j + 1, t11);
  fast::Float4 v00, v10, v01, v11;
  std::memcpy(&v00, t00, 16);
  std::memcpy(&v10, t10, 16);
  std::memcpy(&v01, t01, 16);
  std::memcpy(&v11, t11, 16);
  fast::Float4 r = fast::blend(v00, v10, v01, v11, a, b);
  std::memcpy(rgba, &r, 16);
}

// ---- mip selection ----------------------------------------------------------

// Levels of the image the view can see; 0 for a null or empty view.
int visibleLevels(const ImageView& view) {
  if (!view.image || view.mostDetailedMip < 0 || view.mostDetailedMip >= view.image->mipLevels()) return 0;
  // The view may ask for more levels than remain: with 10 levels in the image, mostDetailedMip 3
  // and mipLevels 20, the count is 7.
  int available = view.image->mipLevels() - view.mostDetailedMip;
  int count = view.mipLevels < available ? view.mipLevels : available;
  return count > 0 ? count : 0;
}

float effectiveLod(const SamplerDesc& s, float lod) {
  float l = lod + s.mipLodBias;
  // NaN has to be replaced before the clamps, whose comparisons would otherwise turn it into
  // minLod. maxLod is applied last, so it wins if the two limits cross.
  if (std::isnan(l)) l = 0.0f;
  l = l > s.minLod ? l : s.minLod;
  l = l < s.maxLod ? l : s.maxLod;
  return l;
}

void sampleScalar(const ImageView& view, const SamplerDesc& s, float u, float v, float lod, float rgba[4]) {
  int levels = visibleLevels(view);
  if (levels == 0) {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    return;
  }
  float l = effectiveLod(s, lod);
  // The choice uses the LOD before it is limited to the existing levels, so a single-level view
  // still switches to minFilter when l is positive.
  Filter filter = l > 0.0f ? s.minFilter : s.magFilter;
  float maxLevel = static_cast<float>(levels - 1);
  // Limiting lc to 0 .. levels - 1 keeps the integer conversions below in range, even for an
  // infinite LOD.
  float lc = l < 0.0f ? 0.0f : (l > maxLevel ? maxLevel : l);
  const Image& image = *view.image;
  if (s.mipFilter == Filter::Point || levels == 1) {
    // Rounds to the nearest level, with halves going up: 1.4 selects level 1 and 1.5 selects level
    // 2.
    int level = static_cast<int>(std::floor(lc + 0.5f));
    if (level > levels - 1) level = levels - 1;
    sampleLevel(levelOf(image, view.mostDetailedMip + level), s, filter, u, v, rgba);
    return;
  }
  int level0 = static_cast<int>(std::floor(lc));
  // The blend between levels uses the same 8-bit fraction as the bilinear weights.
  float f = static_cast<float>(static_cast<int>((lc - static_cast<float>(level0)) * 256.0f + 0.5f)) * (1.0f / 256.0f);
  // For lc = 1.3, level0 is 1 and f is 77/256. A fraction close to 1 can round to f = 1, which
  // gives level1 the whole weight. On the last level there is no next one, so level1 falls back to
  // level0.
  int level1 = level0 + 1 < levels ? level0 + 1 : level0;
  float c0[4], c1[4];
  sampleLevel(levelOf(image, view.mostDetailedMip + level0), s, filter, u, v, c0);
  // Besides saving a fetch, returning here keeps an infinite or NaN texel of the unused level out
  // of the result, since zero times either is NaN.
  if (f == 0.0f || level1 == level0) {
    std::memcpy(rgba, c0, sizeof(c0));
    return;
  }
  sampleLevel(levelOf(image, view.mostDetailedMip + level1), s, filter, u, v, c1);
  for (int c = 0; c < 4; ++c) rgba[c] = c0[c] * (1.0f - f) + c1[c] * f;
}

// ---- batched path -----------------------------------------------------------

// True when every lane of the batch samples level 0 with linear filtering.
bool batchIsLinearLevel0(const ImageView& view, const SamplerDesc& s, int n, const float* lod) {
  // Both filters must be linear because sampleScalar picks between them by the sign of each lane's
  // LOD.
  if (s.minFilter != Filter::Linear || s.magFilter != Filter::Linear) return false;
  // With a single level, sampleScalar clamps every LOD to level 0, so the lanes need no check.
  if (visibleLevels(view) == 1) return true;
  for (int lane = 0; lane < n; ++lane) {
    float l = effectiveLod(s, lod ? lod[lane] : 0.0f);
    // An LOD of zero or less gives level 0 with no blend, whatever mipFilter is. Lanes that the
    // mask disables are tested too, so one of them can send the batch to the general loop.
    if (l > 0.0f) return false;
  }
  return true;
}

// Expects n in 1 .. kBatchLanes and a level with at least one texel. kBatchLanes must be a
// multiple of 4, because the split loop reads and writes four lanes per step.
void sampleBatchLinearWrapRGBA32F(const fast::LinearWrapLevel& level, int n, const float* u, const float* v,
                                  const uint8_t* mask, float* out) {
  // Addressing and weights for a full batch first, in loops of a fixed trip count
  // that the compiler vectorises at -O2; then the gathers, which cannot be.
  alignas(64) float us[kBatchLanes], vs[kBatchLanes], wa[kBatchLanes], wb[kBatchLanes];
  alignas(64) int x0[kBatchLanes], x1[kBatchLanes], y0[kBatchLanes], y1[kBatchLanes];
  std::memcpy(us, u, sizeof(float) * n);
  std::memcpy(vs, v, sizeof(float) * n);
  // The caller supplies only n values, so the rest are zeroed to give the full-width loops defined
  // input. Their results are not written to out.
  for (int lane = n; lane < kBatchLanes; ++lane) us[lane] = vs[lane] = 0.0f;
  const float widthF = level.widthF, heightF = level.heightF;
  for (int lane = 0; lane < kBatchLanes; lane += 4) {
    fast::Float4 uq, vq, a, b;
    fast::Int4 i, j;
    std::memcpy(&uq, us + lane, 16);
    std::memcpy(&vq, vs + lane, 16);
    fast::splitCoordinate4(uq * widthF - 0.5f, i, a);
    fast::splitCoordinate4(vq * heightF - 0.5f, j, b);
    std::memcpy(x0 + lane, &i, 16);
    std::memcpy(y0 + lane, &j, 16);
    std::memcpy(wa + lane, &a, 16);
    std::memcpy(wb + lane, &b, 16);
  }
  const int maskX = level.maskX, maskY = level.maskY;
  if (maskX >= 0 && maskY >= 0) {
    for (int lane = 0; lane < kBatchLanes; ++lane) {
      // x1 must be computed before x0 is overwritten. The mask also wraps negative indices: for
      // width 8, -1 & 7 is 7.
      x1[lane] = (x0[lane] + 1) & maskX;
      x0[lane] &= maskX;
      y1[lane] = (y0[lane] + 1) & maskY;
      y0[lane] &= maskY;
    }
  } else {
    // Reached when at least one size is not a power of two. Lanes from n upwards keep unwrapped
    // indices, so blendLane must not be called for them.
    for (int lane = 0; lane < n; ++lane) {
      x1[lane] = fast::wrapIndex(x0[lane] + 1, level.width, maskX);
      x0[lane] = fast::wrapIndex(x0[lane], level.width, maskX);
      y1[lane] = fast::wrapIndex(y0[lane] + 1, level.height, maskY);
      y0[lane] = fast::wrapIndex(y0[lane], level.height, maskY);
    }
  }
  // Weights for every lane, in the order and with the products of fast::blend.
  alignas(64) float w00[kBatchLanes], w10[kBatchLanes], w01[kBatchLanes], w11[kBatchLanes];
  for (int lane = 0; lane < kBatchLanes; ++lane) {
    float a = wa[lane], b = wb[lane];
    // The four weights sum to 1: a = 0.75 and b = 0.5 give 0.125, 0.375, 0.125 and 0.375.
    w00[lane] = (1.0f - a) * (1.0f - b);
    w10[lane] = a * (1.0f - b);
    w01[lane] = (1.0f - a) * b;
    w11[lane] = a * b;
  }
  const uint8_t* const texels = level.texels;
  const size_t rowPitch = level.rowPitch;
  auto blendLane = [&](int lane) {
    const uint8_t* row0 = texels + static_cast<size_t>(y0[lane]) * rowPitch;
    const uint8_t* row1 = texels + static_cast<size_t>(y1[lane]) * rowPitch;
    size_t c0 = static_cast<size_t>(x0[lane]) * 16, c1 = static_cast<size_t>(x1[lane]) * 16;
    return fast::loadFloat4(row0 + c0) * w00[lane] + fast::loadFloat4(row0 + c1) * w10[lane] +
           fast::loadFloat4(row1 + c0) * w01[lane] + fast::loadFloat4(row1 + c1) * w11[lane];
  };
  int lane = 0;
  if (!mask) {
    // Four lanes at a time, transposed into the component-major output.
    for (; lane + 4 <= n; lane += 4) {
      __m128 r0 = blendLane(lane), r1 = blendLane(lane + 1), r2 = blendLane(lane + 2), r3 = blendLane(lane + 3);
      // Before this each register holds one lane's four components; afterwards each holds one
      // component of four lanes, matching out, where component c of a lane is at c * kBatchLanes +
      // lane.
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      _mm_storeu_ps(out + lane, r0);
      _mm_storeu_ps(out + kBatchLanes + lane, r1);
      _mm_storeu_ps(out + 2 * kBatchLanes + lane, r2);
      _mm_storeu_ps(out + 3 * kBatchLanes + lane, r3);
    }
  }
  // Takes the lanes left over from the groups of four, such as 4 to 6 for n = 7, or all lanes when
  // there is a mask. Disabled lanes leave their entries in out unchanged.
  for (; lane < n; ++lane) {
    if (mask && !mask[lane]) continue;
    fast::Float4 r = blendLane(lane);
    out[lane] = r[0];
    out[kBatchLanes + lane] = r[1];
    out[2 * kBatchLanes + lane] = r[2];
    out[3 * kBatchLanes + lane] = r[3];
  }
}

}  // namespace

void sample(const ImageView& view, const SamplerDesc& sampler, float u, float v, float lod, float rgba[4]) {
  sampleScalar(view, sampler, u, v, lod, rgba);
}

void sampleBatch(const ImageView& view, const SamplerDesc& sampler, int n, const float* u, const float* v,
                 const float* lod, const uint8_t* mask, float* out) {
  if (n <= 0) return;
  // Lanes beyond kBatchLanes are dropped, and nothing is written for them.
  if (n > kBatchLanes) n = kBatchLanes;
  // The level count is checked first because batchIsLinearLevel0 can also return true for a view
  // with no levels, and makeLinearWrapLevel needs a valid one.
  if (view.image && visibleLevels(view) > 0 && view.image->format() == TexelFormat::RGBA32Float &&
      sampler.normalizedCoords && sampler.addressU == AddressMode::Wrap && sampler.addressV == AddressMode::Wrap &&
      batchIsLinearLevel0(view, sampler, n, lod)) {
    sampleBatchLinearWrapRGBA32F(fast::makeLinearWrapLevel(*view.image, view.mostDetailedMip), n, u, v, mask, out);
    return;
  }
  for (int lane = 0; lane < n; ++lane) {
    if (mask && !mask[lane]) continue;
    float rgba[4];
    sampleScalar(view, sampler, u[lane], v[lane], lod ? lod[lane] : 0.0f, rgba);
    for (int c = 0; c < 4; ++c) out[c * kBatchLanes + lane] = rgba[c];
  }
}

float computeLod(const ImageView& view, float dudx, float dvdx, float dudy, float dvdy) {
  if (visibleLevels(view) == 0) return 0.0f;
  // Sizes come from the view's most detailed level, so the resulting LOD is relative to the view,
  // as sampleScalar expects. With w = 256 and dudx = 1/64 alone, the step is 4 texels, its square
  // 16, and the LOD 2.
  float w = static_cast<float>(view.image->width(view.mostDetailedMip));
  float h = static_cast<float>(view.image->height(view.mostDetailedMip));
  float xx = dudx * w, xy = dvdx * h, yx = dudy * w, yy = dvdy * h;
  float lengthX2 = xx * xx + xy * xy;
  float lengthY2 = yx * yx + yy * yy;
  float larger = lengthX2 > lengthY2 ? lengthX2 : lengthY2;
  // log2 of the length is half the log2 of its square; a zero derivative gives -inf,
  // which the LOD clamps turn into the most detailed level.
  return 0.5f * std::log2(larger);
}

void load(const ImageView& view, int x, int y, int mip, float rgba[4]) {
  int levels = visibleLevels(view);
  // An empty view has zero levels, so this rejects every mip before view.image is dereferenced.
  if (mip < 0 || mip >= levels) {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    return;
  }
  const Image& image = *view.image;
  int level = view.mostDetailedMip + mip;
  // No address mode applies here: coordinates outside the chosen level's own size read as zero.
  if (x < 0 || y < 0 || x >= image.width(level) || y >= image.height(level)) {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    return;
  }
  image.info().decode(image.data(level) + static_cast<size_t>(y) * image.rowPitch(level) +
                          static_cast<size_t>(x) * image.info().bytesPerTexel,
                      rgba);
}

}  // namespace gpu
