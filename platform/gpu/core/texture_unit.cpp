// The texture unit.  Sections:
//   addressing     one texel index through wrap / mirror / clamp / border / mirror-once
//   level fetch    point and bilinear filtering on one mip level
//   mip selection  LOD bias and clamps, point or linear between levels
// The batched fetch over lane groups is in texture_lanes.cpp.
#include "gpu/core/texture_unit.h"

#include <cmath>
#include <cstring>

#include "gpu/core/texture_levels.h"
#include "gpu/core/texture_unit_fast.h"

namespace gpu {
namespace {

// ---- addressing -------------------------------------------------------------

constexpr int kBorder = -1;

// Maps texel index i of an axis of n texels; kBorder means "use the border colour".
int addressTexel(int i, int n, AddressMode mode) {
  switch (mode) {
    case AddressMode::Wrap: {
      // % keeps the sign of i: with n = 4, i = -1 gives r = -1, which becomes 3.
      int r = i % n;
      return r < 0 ? r + n : r;
    }
    case AddressMode::Mirror: {
      // One period is the axis forwards, then backwards. With n = 4, i = 5 gives 8 - 1 - 5 = 2,
      // and i = -1 becomes 7 and then 0.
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
      // Reflects once about the edge, then clamps: with n = 4, -1 gives 0, -4 gives 3 and -5 also
      // gives 3. Unlike -i, -1 - i cannot overflow for the lowest int.
      int m = i < 0 ? -1 - i : i;
      return m >= n ? n - 1 : m;
    }
  }
  // Reached only by a value outside the enumerators, as each case returns.
  return 0;
}

// ---- level fetch ------------------------------------------------------------

struct LevelRef {
  // Borrowed, like info: the image has to outlive this reference.
  const uint8_t* texels;
  size_t rowPitch;
  int width;
  int height;
  const FormatInfo* info;
};

// mip counts from the image's first level, so callers add the view's most detailed level
// beforehand.
LevelRef levelOf(const Image& image, int mip) {
  return LevelRef{image.data(mip), image.rowPitch(mip), image.width(mip), image.height(mip), &image.info()};
}

void fetchTexel(const LevelRef& level, const SamplerDesc& s, int x, int y, float rgba[4]) {
  int ax = addressTexel(x, level.width, s.addressU);
  int ay = addressTexel(y, level.height, s.addressV);
  // One axis outside is enough for the border colour, which is copied without decoding. The test
  // must come before the address is formed, as kBorder is no valid index.
  if (ax == kBorder || ay == kBorder) {
    std::memcpy(rgba, s.borderColor, sizeof(float) * 4);
    return;
  }
  // Widened to size_t before multiplying, so that offsets in large images do not overflow int.
  level.info->decode(level.texels + static_cast<size_t>(ay) * level.rowPitch +
                         static_cast<size_t>(ax) * level.info->bytesPerTexel,
                     rgba);
}

// Texel-space coordinate of (u, v) on this level.
inline float toTexelSpace(float coord, int size, bool normalized) {
  return normalized ? coord * static_cast<float>(size) : coord;
}

inline int floorToInt(float x) {
  // NaN fails the comparison and becomes the low limit. Without the two clamps, converting an
  // out-of-range value to int would be undefined.
  x = x > -fast::kCoordinateLimit ? x : -fast::kCoordinateLimit;
  x = x < fast::kCoordinateLimit ? x : fast::kCoordinateLimit;
  int t = static_cast<int>(x);
  // The cast truncates towards zero, so negative fractions need one less: -1.25 gives t = -1, then
  // -2.
  return t - ((x < static_cast<float>(t)) ? 1 : 0);
}

void sampleLevel(const LevelRef& level, const SamplerDesc& s, Filter filter, float u, float v, float rgba[4]) {
  float xs = toTexelSpace(u, level.width, s.normalizedCoords);
  float ys = toTexelSpace(v, level.height, s.normalizedCoords);
  if (filter == Filter::Point) {
    // No half-texel shift here: texel 2 covers coordinates from 2 up to, but not including, 3.
    fetchTexel(level, s, floorToInt(xs), floorToInt(ys), rgba);
    return;
  }
  int i, j;
  float a, b;
  // Texel centres lie at half-integers, hence the shift. For xs = 2.75, xb is 2.25, so i = 2 and a
  // = 64/256 = 0.25.
  fast::splitCoordinate(xs - 0.5f, i, a);
  fast::splitCoordinate(ys - 0.5f, j, b);
  float t00[4], t10[4], t01[4], t11[4];
  // Each corner is addressed separately, so at an edge the neighbours wrap, clamp or take the
  // border colour on their own. i + 1 cannot overflow, as splitCoordinate keeps the index within
  // about 2^22.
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

float effectiveLod(const SamplerDesc& s, float lod) {
  float l = lod + s.mipLodBias;
  // Infinities of opposite sign in lod and bias also give NaN. It is replaced before the clamps,
  // which would otherwise turn it into minLod.
  if (std::isnan(l)) l = 0.0f;
  l = l > s.minLod ? l : s.minLod;
  // Applied last, so maxLod wins if the two limits are crossed.
  l = l < s.maxLod ? l : s.maxLod;
  return l;
}

}  // namespace

int visibleLevels(const ImageView& view) {
  if (!view.image || view.mostDetailedMip < 0 || view.mostDetailedMip >= view.image->mipLevels()) return 0;
  int available = view.image->mipLevels() - view.mostDetailedMip;
  // A view may ask for more levels than remain: with 10 in the image, the first visible one 3 and
  // 20 requested, the count is 7.
  int count = view.mipLevels < available ? view.mipLevels : available;
  return count > 0 ? count : 0;
}

LevelChoice chooseLevel(const ImageView& view, const SamplerDesc& s, float lod) {
  LevelChoice choice;
  int levels = visibleLevels(view);
  choice.levels = levels;
  // Callers rely on levels being 0 here to avoid touching view.image, which may be null.
  if (levels == 0) return choice;
  float l = effectiveLod(s, lod);
  // Decided on the LOD before it is limited to the existing levels, so a one-level view still uses
  // minFilter at LOD 2.
  choice.filter = l > 0.0f ? s.minFilter : s.magFilter;
  float maxLevel = static_cast<float>(levels - 1);
  float lc = l < 0.0f ? 0.0f : (l > maxLevel ? maxLevel : l);
  if (s.mipFilter == Filter::Point || levels == 1) {
    // Rounds to the nearest level, halves upwards: 1.5 picks level 2. blend stays 0, so single()
    // holds.
    int level = static_cast<int>(std::floor(lc + 0.5f));
    if (level > levels - 1) level = levels - 1;
    choice.level0 = choice.level1 = view.mostDetailedMip + level;
    return choice;
  }
  // lc = 1.3 gives level0 = 1 and a blend of 77/256. A fraction close enough to 1 rounds to a
  // blend of exactly 1, which is all level1.
  int level0 = static_cast<int>(std::floor(lc));
  // The blend between levels uses the same 8-bit fraction as the bilinear weights.
  choice.blend =
      static_cast<float>(static_cast<int>((lc - static_cast<float>(level0)) * 256.0f + 0.5f)) * (1.0f / 256.0f);
  choice.level0 = view.mostDetailedMip + level0;
  // The last level has no successor, so level1 repeats level0 and single() holds.
  choice.level1 = view.mostDetailedMip + (level0 + 1 < levels ? level0 + 1 : level0);
  return choice;
}

bool fast::linearWrapLevelOf(const ImageView& view, const SamplerDesc& s, LinearWrapLevel& level) {
  const LevelChoice choice = chooseLevel(view, s, 0.0f);
  // Has to precede the format test, which dereferences the image. The sampler's bias and LOD
  // limits still apply to the 0 passed in, and level is left unwritten whenever the result is
  // false.
  if (choice.levels == 0 || !choice.single() || choice.filter != Filter::Linear) return false;
  if (view.image->format() != TexelFormat::RGBA32Float || !s.normalizedCoords || s.addressU != AddressMode::Wrap ||
      s.addressV != AddressMode::Wrap)
    return false;
  level = makeLinearWrapLevel(*view.image, choice.level0);
  return true;
}

void sample(const ImageView& view, const SamplerDesc& s, float u, float v, float lod, float rgba[4]) {
  LevelChoice choice = chooseLevel(view, s, lod);
  if (choice.levels == 0) {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    return;
  }
  const Image& image = *view.image;
  float c0[4], c1[4];
  sampleLevel(levelOf(image, choice.level0), s, choice.filter, u, v, c0);
  // Skips the second level's fetch when it would carry no weight.
  if (choice.single()) {
    std::memcpy(rgba, c0, sizeof(c0));
    return;
  }
  sampleLevel(levelOf(image, choice.level1), s, choice.filter, u, v, c1);
  float f = choice.blend;
  // Each level is filtered completely first, then the two results are mixed.
  for (int c = 0; c < 4; ++c) rgba[c] = c0[c] * (1.0f - f) + c1[c] * f;
}


float computeLod(const ImageView& view, float dudx, float dvdx, float dudy, float dvdy) {
  if (visibleLevels(view) == 0) return 0.0f;
  // Derivatives are scaled to texels of the view's most detailed level, so LOD 0 means one texel
  // per pixel there. With a width of 256, dudx = 1/64 alone gives a length of 4 and an LOD of 2.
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
  // An empty view has 0 levels, so every mip fails here and the image is not dereferenced.
  if (mip < 0 || mip >= levels) {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    return;
  }
  const Image& image = *view.image;
  int level = view.mostDetailedMip + mip;
  // Coordinates are checked against the size of the chosen level, not that of the first one; no
  // address mode applies.
  if (x < 0 || y < 0 || x >= image.width(level) || y >= image.height(level)) {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0.0f;
    return;
  }
  image.info().decode(image.data(level) + static_cast<size_t>(y) * image.rowPitch(level) +
                          static_cast<size_t>(x) * image.info().bytesPerTexel,
                      rgba);
}

}  // namespace gpu
