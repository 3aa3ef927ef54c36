// The lane-group fetch against the scalar texture unit, lane for lane and bit for
// bit, on every instruction set: every address mode and filter, the formats the
// kernels decode and one they hand to the format's decoder, masks, the span path
// (also across a wrap seam, edges and reflections) and the inputs where it must
// step aside, several groups in one call, and the batch entry's reuse of what it
// resolved across rebinds.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "gpu/core/texture_lanes.h"
#include "gpu/core/texture_unit.h"

namespace {

using gpu::AddressMode;
using gpu::Filter;
using gpu::Image;
using gpu::ImageView;
using gpu::LaneFetch;
using gpu::LaneIsa;
using gpu::SamplerDesc;
using gpu::TexelFormat;

constexpr int kGroup = gpu::kLaneGroup;
constexpr float kUnwritten = -12345.0f;

uint32_t bitsOf(float x) {
  uint32_t b;
  std::memcpy(&b, &x, 4);
  return b;
}

// What a fetch wrote for lanes 0 .. lanes - 1 (component c of lane l at
// out[c * stride + l]) against the scalar sample, bit for bit; lanes off in
// mask must be left unwritten.  The first lane and component that differ, if any.
::testing::AssertionResult matchesScalar(const ImageView& view, const SamplerDesc& s, const float* u,
                                         const float* v, uint64_t mask, int lanes, const std::vector<float>& out,
                                         ptrdiff_t stride) {
  for (int lane = 0; lane < lanes; ++lane) {
    float expected[4] = {kUnwritten, kUnwritten, kUnwritten, kUnwritten};
    if ((mask >> lane) & 1u) gpu::sample(view, s, u[lane], v[lane], 0.0f, expected);
    for (int c = 0; c < 4; ++c)
      if (bitsOf(out[c * stride + lane]) != bitsOf(expected[c]))
        return ::testing::AssertionFailure() << "group " << lane / kGroup << " lane " << lane % kGroup << " c" << c
                                             << ": " << out[c * stride + lane] << " against " << expected[c];
  }
  return ::testing::AssertionSuccess();
}

// groups groups of the fetch, as fetchGroups reads them, against the scalar sample.
::testing::AssertionResult groupsMatchScalar(const LaneFetch& fetch, const ImageView& view, const SamplerDesc& s,
                                             const float* u, const float* v, uint64_t mask, int groups,
                                             ptrdiff_t stride) {
  std::vector<float> out(4 * stride, kUnwritten);
  fetch.fetchGroups(u, v, mask, groups, out.data(), stride);
  return matchesScalar(view, s, u, v, mask, kGroup * groups, out, stride);
}

// Texel bytes from a seeded generator; float texels get values in [0, 1), with
// every seventh one subnormal so products underflow in the blend.
void fill(Image& image, unsigned seed) {
  std::mt19937 rng(seed);
  for (int mip = 0; mip < image.mipLevels(); ++mip) {
    uint8_t* base = image.data(mip);
    size_t bytes = image.rowPitch(mip) * image.height(mip);
    if (image.format() == TexelFormat::RGBA32Float || image.format() == TexelFormat::R32Float) {
      std::uniform_real_distribution<float> value(0.0f, 1.0f);
      float* f = reinterpret_cast<float*>(base);
      for (size_t i = 0; i < bytes / 4; ++i) f[i] = i % 7 == 3 ? 1e-39f * value(rng) : value(rng);
    } else {
      for (size_t i = 0; i < bytes; ++i) base[i] = static_cast<uint8_t>(rng());
    }
  }
}

SamplerDesc sampler(Filter filter, AddressMode u, AddressMode v, bool normalized = true) {
  SamplerDesc s;
  s.minFilter = s.magFilter = s.mipFilter = filter;
  s.addressU = u;
  s.addressV = v;
  s.normalizedCoords = normalized;
  s.borderColor[0] = 0.25f;
  s.borderColor[1] = -2.0f;
  s.borderColor[2] = 7.5f;
  s.borderColor[3] = 1.0f;
  return s;
}

// Every instruction set this CPU and build have.
std::vector<LaneIsa> isas() {
  std::vector<LaneIsa> list;
  for (LaneIsa isa : {LaneIsa::Sse2, LaneIsa::Avx2, LaneIsa::Avx512})
    if (gpu::laneIsaSupported(isa)) list.push_back(isa);
  return list;
}

const char* isaName(LaneIsa isa) { return isa == LaneIsa::Avx512 ? "avx512" : isa == LaneIsa::Avx2 ? "avx2" : "sse2"; }

// One group through the prepared fetch beside gpu::sample lane by lane: lanes
// that are on must match bit for bit, lanes that are off must stay unwritten.
void expectGroupMatches(const ImageView& view, const SamplerDesc& s, float lod, LaneIsa isa, const float* u,
                        const float* v, unsigned mask, const std::string& what) {
  constexpr int kStride = 11;  // not the group width, so rows cannot run into each other unnoticed
  std::vector<float> out(4 * kStride, kUnwritten);
  LaneFetch(view, s, lod, isa).fetch(u, v, mask, out.data(), kStride);
  for (int lane = 0; lane < kGroup; ++lane) {
    float expected[4];
    gpu::sample(view, s, u[lane], v[lane], lod, expected);
    for (int c = 0; c < 4; ++c) {
      float got = out[c * kStride + lane];
      if (mask & (1u << lane))
        ASSERT_EQ(bitsOf(got), bitsOf(expected[c]))
            << what << " " << isaName(isa) << " lane " << lane << " c" << c << " at (" << u[lane] << ", "
            << v[lane] << "): " << got << " != " << expected[c];
      else
        ASSERT_EQ(bitsOf(got), bitsOf(kUnwritten)) << what << " " << isaName(isa) << " lane " << lane << " written";
    }
  }
  for (int c = 0; c < 4; ++c)
    for (int lane = kGroup; lane < kStride; ++lane)
      ASSERT_EQ(bitsOf(out[c * kStride + lane]), bitsOf(kUnwritten)) << what << " past the group";
}

struct Picture {
  const char* name;
  TexelFormat format;
  int width, height;
};

const Picture kPictures[] = {
    {"rgba32f 16x8", TexelFormat::RGBA32Float, 16, 8},  {"rgba32f 10x7", TexelFormat::RGBA32Float, 10, 7},
    {"rgba8 13x9", TexelFormat::RGBA8Unorm, 13, 9},     {"bgra8 8x8", TexelFormat::BGRA8Unorm, 8, 8},
    {"r32f 5x3 (decoded)", TexelFormat::R32Float, 5, 3}, {"rgba32f 1x1", TexelFormat::RGBA32Float, 1, 1},
};

const AddressMode kModes[] = {AddressMode::Wrap, AddressMode::Mirror, AddressMode::Clamp, AddressMode::Border,
                              AddressMode::MirrorOnce};

// Random coordinates over several periods of the picture, in both coordinate
// kinds, every mode pair (u and v differ too) and both filters.
TEST(TextureLanes, RandomCoordinatesMatchScalarSample) {
  std::mt19937 rng(21);
  for (const Picture& p : kPictures) {
    Image image(p.format, p.width, p.height);
    fill(image, 5);
    ImageView view{&image, 0, 1};
    for (AddressMode mu : kModes)
      for (AddressMode mv : kModes)
        for (Filter filter : {Filter::Point, Filter::Linear})
          for (bool normalized : {true, false}) {
            SamplerDesc s = sampler(filter, mu, mv, normalized);
            float range = normalized ? 3.0f : 3.0f * static_cast<float>(p.width > p.height ? p.width : p.height);
            std::uniform_real_distribution<float> coord(-range, range);
            for (int group = 0; group < 6; ++group) {
              float u[kGroup], v[kGroup];
              for (int lane = 0; lane < kGroup; ++lane) {
                u[lane] = coord(rng);
                v[lane] = coord(rng);
              }
              for (LaneIsa isa : isas())
                expectGroupMatches(view, s, 0.0f, isa, u, v, 0xFFu,
                                   std::string(p.name) + " modes " + std::to_string(int(mu)) + "/" +
                                       std::to_string(int(mv)) + (filter == Filter::Linear ? " linear" : " point") +
                                       (normalized ? "" : " texel coordinates"));
            }
          }
  }
}

// Rows of 8 consecutive texel corners (one weight pair, consecutive columns: the
// span path), starting so that the span runs inside the picture, across the
// wrap seam or the edge, and with each way of breaking the span in one lane.
TEST(TextureLanes, SpansAndTheirNearMissesMatchScalarSample) {
  struct Variant {
    const char* name;
    int lane;      // the lane that differs, -1 none
    float du, dv;  // in texels
  };
  const Variant variants[] = {
      {"span", -1, 0, 0},
      {"one lane with another weight", 5, 0.25f, 0},
      {"one lane with another vertical weight", 2, 0, 0.125f},
      {"one lane in another row", 7, 0, 1.0f},
      {"one column skipped", 3, 1.0f, 0},
      {"first lane moved", 0, -1.0f, 0},
  };
  for (const Picture& p : kPictures) {
    Image image(p.format, p.width, p.height);
    fill(image, 8);
    ImageView view{&image, 0, 1};
    const float w = static_cast<float>(p.width), h = static_cast<float>(p.height);
    for (AddressMode mode : kModes)
      for (const Variant& variant : variants)
        for (int start : {1, p.width - 3, p.width - 8, -5, 3 * p.width - 2})
          for (float weight : {0.0f, 0.375f}) {  // at texel corners, and between them
            float u[kGroup], v[kGroup];
            for (int lane = 0; lane < kGroup; ++lane) {
              float x = static_cast<float>(start + lane) + weight, y = 2.0f + weight;
              if (lane == variant.lane) {
                x += variant.du;
                y += variant.dv;
              }
              u[lane] = x / w;
              v[lane] = y / h;
            }
            SamplerDesc s = sampler(Filter::Linear, mode, mode);
            for (LaneIsa isa : isas())
              expectGroupMatches(view, s, 0.0f, isa, u, v, 0xFFu,
                                 std::string(p.name) + " " + variant.name + " from column " +
                                     std::to_string(start) + " mode " + std::to_string(int(mode)));
          }
  }
}

// Spans whose columns or rows reach an edge, a seam or a reflection, at every
// start near them for both lane widths (4 and 8 columns after the first): a
// span is read in place only while all its texels are inside and in order.
// Sizes that are powers of two and others; a format the kernels convert.
TEST(TextureLanes, SpansAtEdgesAndSeamsMatchScalarSample) {
  const Picture pictures[] = {{"rgba32f 32x16", TexelFormat::RGBA32Float, 32, 16},
                              {"rgba32f 24x12", TexelFormat::RGBA32Float, 24, 12},
                              {"rgba8 32x16", TexelFormat::RGBA8Unorm, 32, 16}};
  for (const Picture& p : pictures) {
    Image image(p.format, p.width, p.height);
    fill(image, 14);
    ImageView view{&image, 0, 1};
    const int w = p.width, h = p.height;
    std::vector<int> starts;
    for (int edge : {0, w, 2 * w})  // the left edge, the first seam or reflection, the next period
      for (int d = -10; d <= 1; ++d) starts.push_back(edge + d);
    const int rows[] = {-2, -1, 0, 1, h - 2, h - 1, h, 2 * h - 2, 2 * h - 1};
    for (AddressMode mode : kModes)
      for (int start : starts)
        for (int row : rows)
          for (float weight : {0.0f, 0.625f}) {
            float u[kGroup], v[kGroup];
            for (int lane = 0; lane < kGroup; ++lane) {
              u[lane] = (static_cast<float>(start + lane) + 0.5f + weight) / static_cast<float>(w);
              v[lane] = (static_cast<float>(row) + 0.5f + weight) / static_cast<float>(h);
            }
            SamplerDesc s = sampler(Filter::Linear, mode, mode);
            for (LaneIsa isa : isas())
              expectGroupMatches(view, s, 0.0f, isa, u, v, 0xFFu,
                                 std::string(p.name) + " mode " + std::to_string(int(mode)) + " column " +
                                     std::to_string(start) + " row " + std::to_string(row));
          }
  }
}

// Rows enlarged from fewer texels (every lane on one row pair and one vertical
// weight, columns a fraction of a texel apart: the row window), beside the
// inputs where the window must step aside: lanes on another row or vertical
// weight, columns running backwards or wider than the window, columns or rows
// across an edge, a seam or a reflection, border rows, and a format the kernels
// hand to the decoder.
TEST(TextureLanes, EnlargedRowsAndTheirNearMissesMatchScalarSample) {
  const Picture pictures[] = {{"rgba32f 64x16", TexelFormat::RGBA32Float, 64, 16},
                              {"rgba32f 40x12", TexelFormat::RGBA32Float, 40, 12},
                              {"rgba8 32x16", TexelFormat::RGBA8Unorm, 32, 16},
                              {"bgra8 24x8", TexelFormat::BGRA8Unorm, 24, 8},
                              {"r32f 32x8 (decoded)", TexelFormat::R32Float, 32, 8}};
  struct Variant {
    const char* name;
    int lane;      // the lane that differs, -1 none
    float du, dv;  // in texels
  };
  const Variant variants[] = {
      {"row", -1, 0, 0},
      {"one lane in another row", 6, 0, 1.0f},
      {"one lane with another vertical weight", 3, 0, 0.125f},
      {"first lane to the right of the others", 0, 2.0f, 0},
      {"last lane far to the right", 7, 4.0f, 0},
  };
  const float steps[] = {0.4f, 0.05f, 0.75f, 0.85f, -0.4f, 1.3f};  // texels from lane to lane
  for (const Picture& p : pictures) {
    Image image(p.format, p.width, p.height);
    fill(image, 23);
    ImageView view{&image, 0, 1};
    const int w = p.width, h = p.height;
    const int starts[] = {-3, -1, 0, 1, 5, w - 9, w - 7, w - 5, w - 3, w - 1, w + 2, 2 * w - 4, 3 * w + 1};
    const float rows[] = {-1.25f, -0.5f, 0.0f, 3.3f, static_cast<float>(h) - 1.5f, static_cast<float>(h) - 0.5f,
                          static_cast<float>(h) + 0.75f, 2.0f * static_cast<float>(h) - 1.0f};
    for (AddressMode mu : kModes)
      for (AddressMode mv : kModes)
        for (const Variant& variant : variants)
          for (float step : steps)
            for (int start : starts)
              for (float row : rows) {
                float u[kGroup], v[kGroup];
                for (int lane = 0; lane < kGroup; ++lane) {
                  float x = static_cast<float>(start) + 0.3f + step * static_cast<float>(lane), y = row;
                  if (lane == variant.lane) {
                    x += variant.du;
                    y += variant.dv;
                  }
                  u[lane] = x / static_cast<float>(w);
                  v[lane] = y / static_cast<float>(h);
                }
                SamplerDesc s = sampler(Filter::Linear, mu, mv);
                for (LaneIsa isa : isas())
                  expectGroupMatches(view, s, 0.0f, isa, u, v, 0xFFu,
                                     std::string(p.name) + " " + variant.name + " step " + std::to_string(step) +
                                         " from column " + std::to_string(start) + " row " + std::to_string(row) +
                                         " modes " + std::to_string(int(mu)) + "/" + std::to_string(int(mv)));
              }
  }
}

// Enlarged rows in calls of several groups, as a pixel block brings them: the
// groups' rows repeat, move one down, move back up, jump, clamp onto one row at
// the bottom edge, or keep their rows over other columns, with groups that are
// no row window (or off) in between; and as a kernel's run brings them, each
// group further along one row, by less than a window (the group before's
// window may hold its columns) or more, backwards, onto another row, up to the
// right edge and across the wrap seam.  A call keeps the rows it decoded for
// the groups after; each group must read its own rows.  Two groups along one
// row may be read as one window: also a second group on the same row from other
// v bits, a pair wider than a window, one up to the right edge and one across it.
TEST(TextureLanes, EnlargedRowsInOneCallMatchScalarSample) {
  Image image(TexelFormat::RGBA32Float, 64, 32);
  fill(image, 29);
  Image bytes(TexelFormat::BGRA8Unorm, 64, 32);
  fill(bytes, 30);
  struct Group {
    float row;     // in texels, at the group's lanes
    float column;  // the first lane's, in texels
    float step;    // texels from lane to lane
    unsigned lanes;
  };
  constexpr float kEnlarge = 0.4f;
  const std::vector<Group> sequences[] = {
      {{5.2f, 9.3f, kEnlarge, 0xFF}, {5.6f, 9.3f, kEnlarge, 0xFF}, {6.1f, 9.3f, kEnlarge, 0xFF},
       {6.9f, 9.3f, kEnlarge, 0xFF}, {5.7f, 9.3f, kEnlarge, 0xFF}, {9.2f, 9.3f, kEnlarge, 0xFF},
       {10.4f, 9.3f, kEnlarge, 0xFF}, {9.9f, 9.3f, kEnlarge, 0xFF}},
      {{5.2f, 9.3f, kEnlarge, 0xFF}, {5.2f, 13.1f, kEnlarge, 0xFF}, {5.7f, 9.3f, kEnlarge, 0xFF},
       {6.2f, 9.3f, 1.0f, 0xFF}, {6.6f, 9.3f, 2.5f, 0xFF}, {7.0f, 9.3f, kEnlarge, 0xFF},
       {7.5f, 9.3f, kEnlarge, 0x00}, {8.1f, 9.3f, kEnlarge, 0xFF}},
      {{29.8f, 20.3f, kEnlarge, 0xFF}, {30.3f, 20.3f, kEnlarge, 0xFF}, {31.0f, 20.3f, kEnlarge, 0xFF},
       {31.6f, 20.3f, kEnlarge, 0xFF}, {33.0f, 20.3f, kEnlarge, 0xFF}, {30.9f, 20.3f, kEnlarge, 0x7F},
       {30.4f, 20.3f, kEnlarge, 0xFF}, {-0.3f, 20.3f, kEnlarge, 0xFF}},
      {{5.2f, 9.3f, kEnlarge, 0xFF}, {5.2f, 12.5f, kEnlarge, 0xFF}, {5.2f, 15.7f, kEnlarge, 0xFF},
       {5.2f, 18.9f, kEnlarge, 0xFF}, {5.2f, 22.1f, kEnlarge, 0xFF}, {5.2f, 25.3f, kEnlarge, 0xFF},
       {5.2f, 28.5f, kEnlarge, 0xFF}, {5.2f, 31.7f, kEnlarge, 0xFF}},
      {{5.2f, 9.3f, kEnlarge, 0xFF}, {5.2f, 12.5f, 0.75f, 0xFF}, {5.2f, 18.0f, kEnlarge, 0xFF},
       {5.2f, 16.9f, kEnlarge, 0xFF}, {6.7f, 20.1f, kEnlarge, 0xFF}, {6.7f, 23.3f, kEnlarge, 0x3C},
       {6.7f, 26.5f, kEnlarge, 0xFF}, {6.7f, 29.0f, 0.05f, 0xFF}},
      {{7.5f, 50.1f, kEnlarge, 0xFF}, {7.5f, 53.3f, kEnlarge, 0xFF}, {7.5f, 56.5f, kEnlarge, 0xFF},
       {7.5f, 59.7f, kEnlarge, 0xFF}, {7.5f, 62.9f, kEnlarge, 0xFF}, {7.5f, 66.1f, kEnlarge, 0xFF},
       {7.5f, 69.3f, kEnlarge, 0xFF}, {7.5f, 72.5f, kEnlarge, 0xFF}},
      {{5.2f, 9.3f, kEnlarge, 0xFF}, {5.2001f, 12.5f, kEnlarge, 0xFF}, {5.2f, 15.7f, 0.45f, 0xFF},
       {5.2f, 19.3f, 0.45f, 0xFF}, {5.2f, 56.1f, kEnlarge, 0xFF}, {5.2f, 59.3f, kEnlarge, 0xFF},
       {5.2f, 61.7f, kEnlarge, 0xFF}, {5.2f, 64.9f, kEnlarge, 0xFF}},
  };
  constexpr int kGroups = 8, kLanesPerCall = kGroups * kGroup;
  for (Image* picture : {&image, &bytes}) {
    ImageView view{picture, 0, 1};
    for (const auto& sequence : sequences)
      for (AddressMode mode : {AddressMode::Wrap, AddressMode::Clamp, AddressMode::Border}) {
        SamplerDesc s = sampler(Filter::Linear, mode, mode);
        float u[kLanesPerCall], v[kLanesPerCall];
        uint64_t mask = 0;
        for (int g = 0; g < kGroups; ++g) {
          const Group& group = sequence[g];
          for (int lane = 0; lane < kGroup; ++lane) {
            u[kGroup * g + lane] = (group.column + group.step * static_cast<float>(lane) + 0.5f) / 64.0f;
            v[kGroup * g + lane] = (group.row + 0.5f) / 32.0f;
          }
          mask |= static_cast<uint64_t>(group.lanes) << (kGroup * g);
        }
        for (LaneIsa isa : isas()) {
          ASSERT_TRUE(groupsMatchScalar(LaneFetch(view, s, 0.0f, isa), view, s, u, v, mask, kGroups, kLanesPerCall))
              << isaName(isa) << " " << gpu::formatInfo(picture->format()).name << " mode " << int(mode);
        }
      }
  }
}

// Blocks of enlarged rows as pixel batches bring them (every group group 0's
// columns, each group one row lower by a fraction of a texel), read two groups
// at a time where every lane's left texel is among 4 of a row (columns
// addressed one by one where they reach over an edge or a seam): columns
// closer and further apart than that, at and over both edges in every mode,
// rows from above the top to below the bottom (border rows in some groups of
// a pair), rows that clamp onto one, and calls of an odd number of groups.
TEST(TextureLanes, EnlargedBlocksMatchScalarSample) {
  struct Block {
    const char* name;
    float column, step;  // group 0's first lane's column and the step between lanes, in texels
    float row, rowStep;  // group 0's row and the step between groups, in texels
  };
  const Block blocks[] = {
      {"2.5x", 9.3f, 0.4f, 5.2f, 0.4f},
      {"2.5x from a texel's end", 9.95f, 0.4f, 5.9f, 0.4f},
      {"columns spanning 4 texels", 9.0f, 0.42f, 5.2f, 0.5f},
      {"columns spanning 5 texels", 9.9f, 0.45f, 5.2f, 0.5f},
      {"columns spanning 6 texels", 9.3f, 0.75f, 5.2f, 0.75f},
      {"at the right edge", 60.9f, 0.4f, 5.2f, 0.4f},
      {"over the right edge", 62.1f, 0.4f, 5.2f, 0.4f},
      {"at the left edge", -0.7f, 0.4f, 5.2f, 0.4f},
      {"over the left edge", -2.3f, 0.4f, 5.2f, 0.4f},
      {"over the left edge, 5 texels", -1.1f, 0.45f, 5.2f, 0.4f},
      {"from above the top", 20.3f, 0.4f, -2.1f, 0.4f},
      {"to below the bottom", 20.3f, 0.4f, 29.4f, 0.4f},
      {"rows clamped at the bottom", 20.3f, 0.4f, 30.7f, 0.1f},
      {"one row for all", 20.3f, 0.4f, 12.25f, 0.0f},
  };
  Image image(TexelFormat::RGBA32Float, 64, 32);
  fill(image, 37);
  ImageView view{&image, 0, 1};
  constexpr int kMaxGroups = 8;
  for (const Block& b : blocks)
    for (int groups : {8, 7, 2, 3})
      for (AddressMode mode : kModes) {
        const SamplerDesc s = sampler(Filter::Linear, mode, mode);
        float u[kMaxGroups * kGroup], v[kMaxGroups * kGroup];
        for (int g = 0; g < groups; ++g)
          for (int lane = 0; lane < kGroup; ++lane) {
            u[kGroup * g + lane] = (b.column + b.step * static_cast<float>(lane) + 0.5f) / 64.0f;
            v[kGroup * g + lane] = (b.row + b.rowStep * static_cast<float>(g) + 0.5f) / 32.0f;
          }
        const int lanes = groups * kGroup;
        for (LaneIsa isa : isas()) {
          ASSERT_TRUE(
              groupsMatchScalar(LaneFetch(view, s, 0.0f, isa), view, s, u, v, ~0ull >> (64 - lanes), groups, lanes))
              << b.name << " " << groups << " groups " << isaName(isa) << " mode " << int(mode);
        }
      }
}

// Runs of enlarged rows as kernels' rows of threads bring them (8 groups
// along one row, each lane a fraction of a texel right of the last), from and
// to columns over both edges or across the seam, where pairs of groups go
// from columns addressed one by one when each group's lanes lie within 4
// columns and a lane at a time otherwise, in every mode, on rows inside,
// at the edges and outside.
TEST(TextureLanes, EnlargedRunsOverEdgesMatchScalarSample) {
  const float starts[] = {-2.6f, -0.5f, 0.3f, 38.7f, 44.9f, 50.2f};  // the first lane's column, in texels
  const float steps[] = {0.4f, 0.45f, 0.55f, 0.3f};
  const float rows[] = {5.3f, 0.2f, 15.6f, -1.4f};
  Image image(TexelFormat::RGBA32Float, 64, 16);
  fill(image, 41);
  ImageView view{&image, 0, 1};
  constexpr int kGroups = 8, kLanesPerCall = kGroups * kGroup;
  for (float start : starts)
    for (float step : steps)
      for (float row : rows)
        for (AddressMode mode : kModes) {
          const SamplerDesc s = sampler(Filter::Linear, mode, mode);
          float u[kLanesPerCall], v[kLanesPerCall];
          for (int lane = 0; lane < kLanesPerCall; ++lane) {
            u[lane] = (start + step * static_cast<float>(lane) + 0.5f) / 64.0f;
            v[lane] = (row + 0.5f) / 16.0f;
          }
          for (LaneIsa isa : isas()) {
            ASSERT_TRUE(groupsMatchScalar(LaneFetch(view, s, 0.0f, isa), view, s, u, v, ~0ull, kGroups, kLanesPerCall))
                << "from column " << start << " step " << step << " row " << row << " " << isaName(isa) << " mode "
                << int(mode);
          }
        }
}

// Several groups in one call: spans next to groups that are not, spans that
// share their weights or their rows with the group before and ones that do
// not, a span across the seam, a masked span and a group with no lane on.
TEST(TextureLanes, GroupsOfOneCallMatchScalarSample) {
  Image image(TexelFormat::RGBA32Float, 64, 32);
  fill(image, 19);
  ImageView view{&image, 0, 1};
  enum Kind { Span, SpanOtherWeights, SpanOtherVerticalWeight, SpanNextRow, SpanAtSeam, Stretched, MaskedSpan, Off };
  const char* const names[] = {"span",      "span with other weights", "span with another vertical weight",
                               "span a row lower", "span at the seam", "stretched", "masked span", "off"};
  const std::vector<Kind> sequences[] = {
      {Span, Span, Stretched, Span, SpanOtherWeights, Span, SpanNextRow, Span},
      {Stretched, Span, SpanAtSeam, Span, MaskedSpan, Span, Off, Span},
      {SpanOtherWeights, SpanNextRow, Span, SpanAtSeam, SpanAtSeam, Stretched, Stretched, Span},
      {Off, MaskedSpan, Span, SpanOtherVerticalWeight, Span, Span, SpanNextRow, SpanOtherWeights},
  };
  constexpr int kGroups = 8, kLanesPerCall = kGroups * kGroup;
  for (const auto& sequence : sequences)
    for (AddressMode mode : {AddressMode::Wrap, AddressMode::Clamp, AddressMode::Border}) {
      SamplerDesc s = sampler(Filter::Linear, mode, mode);
      float u[kLanesPerCall], v[kLanesPerCall];
      uint64_t mask = 0;
      for (int g = 0; g < kGroups; ++g) {
        const Kind kind = sequence[g];
        float x0 = 8.0f * static_cast<float>(g), y = 5.0f, fraction = 0.25f, rowFraction = 0.25f, step = 1.0f;
        if (kind == SpanOtherWeights) fraction = rowFraction = 0.75f;
        if (kind == SpanOtherVerticalWeight) rowFraction = 0.75f;
        if (kind == SpanNextRow) y = 6.0f;
        if (kind == SpanAtSeam) x0 = 60.0f;
        if (kind == Stretched) step = 0.4f;
        unsigned lanes = kind == Off ? 0x00u : kind == MaskedSpan ? 0xDBu : 0xFFu;
        for (int lane = 0; lane < kGroup; ++lane) {
          u[kGroup * g + lane] = (x0 + step * static_cast<float>(lane) + 0.5f + fraction) / 64.0f;
          v[kGroup * g + lane] = (y + 0.5f + rowFraction) / 32.0f;
        }
        mask |= static_cast<uint64_t>(lanes) << (kGroup * g);
      }
      for (LaneIsa isa : isas()) {
        std::string groups;
        for (Kind kind : sequence) groups += std::string(groups.empty() ? "" : ", ") + names[kind];
        ASSERT_TRUE(groupsMatchScalar(LaneFetch(view, s, 0.0f, isa), view, s, u, v, mask, kGroups, kLanesPerCall))
            << isaName(isa) << " mode " << int(mode) << " groups: " << groups;
      }
    }
}

// A whole call that is one block of spans (group g the span g rows below group
// 0) or one run of them along a row (group g 8 g columns to the right) is read
// from lane 0's split alone; every way of not being one must be read part by
// part: a lane off, a lane or a group moved, other weights in one group, a
// block or run whose columns or rows leave the level, and calls of every group
// count.  A call whose group 0 alone crosses the left or top seam or edge reads
// that group column by column and the others in place; one whose group 1
// crosses too is read part by part.
TEST(TextureLanes, BlocksOfSpansAndTheirNearMissesMatchScalarSample) {
  Image image(TexelFormat::RGBA32Float, 80, 16);
  fill(image, 23);
  ImageView view{&image, 0, 1};
  struct Case {
    const char* name;
    float x0, y0;      // the block's top-left texel
    int offLane;       // -1: every lane on
    int movedLane;     // -1: none; else this lane's u moves by one texel
    int movedGroup;    // -1: none; else this group reads one row lower
    int otherWeights;  // -1: none; else this group's weights differ
    bool along;        // groups along the row (a run), not down the rows (a block)
  };
  const Case cases[] = {
      {"block", 3, 2, -1, -1, -1, -1, false},
      {"block at the right edge", 71, 2, -1, -1, -1, -1, false},
      {"block across the right seam", 73, 2, -1, -1, -1, -1, false},
      {"block at the bottom", 3, 7, -1, -1, -1, -1, false},
      {"block across the bottom", 3, 9, -1, -1, -1, -1, false},
      {"block left of the origin", -2, 2, -1, -1, -1, -1, false},
      {"block from the top seam", 3, -1, -1, -1, -1, -1, false},
      {"block from the top seam with a lane of group 0 moved", 3, -1, -1, 6, -1, -1, false},
      {"block from the top seam with group 0 a row lower", 3, -1, -1, -1, 0, -1, false},
      {"block from above the top seam", 3, -2, -1, -1, -1, -1, false},
      {"a lane off", 3, 2, 61, -1, -1, -1, false},
      {"a lane moved", 3, 2, -1, 45, -1, -1, false},
      {"a first lane moved", 3, 2, -1, 0, -1, -1, false},
      {"a lane of group 0 moved", 3, 2, -1, 3, -1, -1, false},
      {"a lane of group 1 moved", 3, 2, -1, 9, -1, -1, false},
      {"a group a row lower", 3, 2, -1, -1, 5, -1, false},
      {"a group with other weights", 3, 2, -1, -1, -1, 3, false},
      {"run", 3, 2, -1, -1, -1, -1, true},
      {"run to the right edge", 15, 14, -1, -1, -1, -1, true},
      {"run across the right seam", 17, 2, -1, -1, -1, -1, true},
      {"run on the last row", 3, 15, -1, -1, -1, -1, true},
      {"run from the left seam", -1, 2, -1, -1, -1, -1, true},
      {"run across the left seam from 4 left", -4, 2, -1, -1, -1, -1, true},
      {"run across the left seam from 7 left", -7, 2, -1, -1, -1, -1, true},
      {"run from 8 left of the seam", -8, 2, -1, -1, -1, -1, true},
      {"run from 9 left of the seam", -9, 2, -1, -1, -1, -1, true},
      {"run from the left seam on the top row", -1, -1, -1, -1, -1, -1, true},
      {"run from the left seam with a lane of group 0 moved", -1, 2, -1, 2, -1, -1, true},
      {"run from the left seam with a lane of group 1 moved", -1, 2, -1, 12, -1, -1, true},
      {"run from the left seam with group 0 a row lower", -1, 2, -1, -1, 0, -1, true},
      {"run from the left seam with group 0's weights other", -1, 2, -1, -1, -1, 0, true},
      {"run from the left seam with a lane of group 0 off", -1, 2, 5, -1, -1, -1, true},
      {"run with a lane moved", 3, 2, -1, 50, -1, -1, true},
      {"run with a group a row lower", 3, 2, -1, -1, 1, -1, true},
      {"run with a group with other weights", 3, 2, -1, -1, -1, 6, true},
  };
  constexpr int kLanesPerCall = 8 * kGroup;
  for (const Case& c : cases)
    for (AddressMode mode : {AddressMode::Wrap, AddressMode::Mirror, AddressMode::Clamp, AddressMode::Border})
      for (int groups = 1; groups <= 8; ++groups) {
        SamplerDesc s = sampler(Filter::Linear, mode, mode);
        float u[kLanesPerCall], v[kLanesPerCall];
        uint64_t mask = 0;
        for (int lane = 0; lane < kGroup * groups; ++lane) {
          const int x = lane % 8, g = lane / 8;
          const float fraction = g == c.otherWeights ? 0.75f : 0.25f;
          const float column = c.x0 + static_cast<float>(x + (c.along ? 8 * g : 0)) + (lane == c.movedLane ? 1.0f : 0.0f);
          const float row = c.y0 + static_cast<float>(c.along ? 0 : g) + (g == c.movedGroup ? 1.0f : 0.0f);
          u[lane] = (column + 0.5f + fraction) / 80.0f;
          v[lane] = (row + 0.5f + fraction) / 16.0f;
          if (lane != c.offLane) mask |= uint64_t(1) << lane;
        }
        for (LaneIsa isa : isas()) {
          ASSERT_TRUE(groupsMatchScalar(LaneFetch(view, s, 0.0f, isa), view, s, u, v, mask, groups, kLanesPerCall))
              << c.name << " " << isaName(isa) << " mode " << int(mode) << " groups " << groups;
        }
      }
}

// A run of spans along one row (as kernels' rows of threads come) is read from
// its rows' 64-byte lines with the texels shifted into place in registers, and
// with each texel's product shared by the lanes on both sides of it where a
// row's two weights are one number.  Every offset of the run from a line, rows
// that are whole lines apart and rows that are not, runs of every length
// (pairs of groups and an odd last one), shared and unshared weights, the last
// row and a run from across the left seam.
TEST(TextureLanes, RunsAlongARowMatchScalarSample) {
  struct Weights {
    float a, b;  // the fractions of a texel right and down
  };
  const Weights weights[] = {{0.5f, 0.5f}, {0.5f, 0.0f}, {0.5f, 0.25f}, {0.25f, 0.5f}, {0.0f, 0.5f}};
  const int widths[] = {128, 80, 83};  // rows whole lines apart (a power of two and not), and 16 bytes past
  const int firstColumns[] = {0, 1, 2, 3, 5, -1};
  const int rows[] = {2, 7};
  constexpr int kHeight = 8, kLanesPerCall = 8 * kGroup;  // wrapping rows read in place need a power of two
  for (int width : widths) {
    Image image(TexelFormat::RGBA32Float, width, kHeight);
    fill(image, 31);
    ImageView view{&image, 0, 1};
    for (AddressMode mode : {AddressMode::Wrap, AddressMode::Mirror, AddressMode::Clamp, AddressMode::Border})
      for (const Weights& w : weights)
        for (int x0 : firstColumns)
          for (int y : rows)
            for (int groups = 1; groups <= 8; ++groups) {
              SamplerDesc s = sampler(Filter::Linear, mode, mode);
              float u[kLanesPerCall], v[kLanesPerCall];
              for (int lane = 0; lane < kLanesPerCall; ++lane) {
                u[lane] = (static_cast<float>(x0 + lane) + 0.5f + w.a) / static_cast<float>(width);
                v[lane] = (static_cast<float>(y) + 0.5f + w.b) / static_cast<float>(kHeight);
              }
              const uint64_t mask = ~0ull >> (64 - 8 * groups);
              for (LaneIsa isa : isas()) {
                std::vector<float> out(4 * kLanesPerCall, kUnwritten);
                LaneFetch(view, s, 0.0f, isa).fetchGroups(u, v, mask, groups, out.data(), kLanesPerCall);
                for (int lane = 0; lane < kLanesPerCall; ++lane) {
                  float expected[4] = {kUnwritten, kUnwritten, kUnwritten, kUnwritten};
                  if ((mask >> lane) & 1u) gpu::sample(view, s, u[lane], v[lane], 0.0f, expected);
                  for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(bitsOf(out[c * kLanesPerCall + lane]), bitsOf(expected[c]))
                        << "width " << width << " mode " << int(mode) << " weights " << w.a << ", " << w.b
                        << " from column " << x0 << " row " << y << " groups " << groups << " " << isaName(isa)
                        << " lane " << lane << " c" << c;
                }
              }
            }
  }
}

// A block or run of spans is proved from its repeating bits where they repeat
// (a block's groups share group 0's u and each have one v; a run's lanes share
// lane 0's v), else from every lane's split, which must then still find the
// spans that are there: a value one ulp away splits the same, a texel away
// does not, and NaN, zero's sign and a lane that is off step the bits aside.
// Each call is also read and compared with the scalar path.
TEST(TextureLanes, RepeatingCoordinatesProveSpansAsEveryLaneDoes) {
  Image image(TexelFormat::RGBA32Float, 128, 16);
  fill(image, 41);
  ImageView view{&image, 0, 1};
  using gpu::lanes::SpanProof;
  enum Change { None, OneUlpUp, OneTexel, NotANumber, NegativeZero, Off };
  // Where the change is made: the lane alone, that lane of every group (a
  // block's groups keep sharing u) or every lane of its group (a block's group
  // keeps one v).
  enum Scope { OneLane, LaneOfEveryGroup, WholeGroup };
  struct Case {
    const char* name;
    bool run;       // groups along a row, else down the rows
    int lane;       // the lane changed, -1 none
    bool changeU;   // in u, else in v
    Change change;
    Scope scope;
    SpanProof proof;    // with 8 groups
  };
  const Case cases[] = {
      {"block", false, -1, true, None, OneLane, SpanProof::EqualBits},
      {"block, a u one ulp up", false, 29, true, OneUlpUp, OneLane, SpanProof::EveryLane},
      {"block, group 1's first u one ulp up", false, 8, true, OneUlpUp, OneLane, SpanProof::EveryLane},
      {"block, a u one ulp up in every group", false, 5, true, OneUlpUp, LaneOfEveryGroup, SpanProof::EqualBits},
      {"block, a row's v one ulp up in one lane", false, 45, false, OneUlpUp, OneLane, SpanProof::EveryLane},
      {"block, a group's first v one ulp up", false, 24, false, OneUlpUp, OneLane, SpanProof::EveryLane},
      {"block, a group's v all one ulp up", false, 24, false, OneUlpUp, WholeGroup, SpanProof::EqualBits},
      {"block, a group's v all a texel down", false, 24, false, OneTexel, WholeGroup, SpanProof::None},
      {"block, a group's v all not a number", false, 24, false, NotANumber, WholeGroup, SpanProof::None},
      {"block, a u a texel on", false, 29, true, OneTexel, OneLane, SpanProof::None},
      {"block, a u a texel on in every group", false, 3, true, OneTexel, LaneOfEveryGroup, SpanProof::None},
      {"block, a row's v a texel down in one lane", false, 45, false, OneTexel, OneLane, SpanProof::None},
      {"block, a group's first v a texel down", false, 40, false, OneTexel, OneLane, SpanProof::None},
      {"block, a u not a number", false, 37, true, NotANumber, OneLane, SpanProof::None},
      {"block, a u not a number in every group", false, 2, true, NotANumber, LaneOfEveryGroup, SpanProof::None},
      {"block, a v not a number", false, 51, false, NotANumber, OneLane, SpanProof::None},
      {"block, a u of negative zero beside other groups' zeros", false, 19, true, NegativeZero, LaneOfEveryGroup, SpanProof::None},
      {"block, a lane off", false, 44, true, Off, OneLane, SpanProof::None},
      {"run", true, -1, true, None, OneLane, SpanProof::EqualBits},
      {"run, a u one ulp up", true, 30, true, OneUlpUp, OneLane, SpanProof::EqualBits},
      {"run, a v one ulp up", true, 30, false, OneUlpUp, OneLane, SpanProof::EveryLane},
      {"run, group 1's first v one ulp up", true, 8, false, OneUlpUp, OneLane, SpanProof::EveryLane},
      {"run, a u a texel on", true, 30, true, OneTexel, OneLane, SpanProof::None},
      {"run, a v a texel down", true, 60, false, OneTexel, OneLane, SpanProof::None},
      {"run, a v not a number", true, 13, false, NotANumber, OneLane, SpanProof::None},
      {"run, a v of negative zero beside other groups' zeros", true, 14, false, NegativeZero, LaneOfEveryGroup, SpanProof::None},
  };
  constexpr int kLanesPerCall = 8 * kGroup;
  for (const Case& c : cases)
    for (AddressMode mode : {AddressMode::Wrap, AddressMode::Clamp})
      for (int groups = 2; groups <= 8; ++groups) {
        SamplerDesc s = sampler(Filter::Linear, mode, mode);
        float u[kLanesPerCall], v[kLanesPerCall];
        uint64_t mask = ~0ull >> (64 - kGroup * groups);
        for (int lane = 0; lane < kLanesPerCall; ++lane) {
          const int x = lane % 8, g = lane / 8;
          u[lane] = (3.0f + static_cast<float>(x + (c.run ? 8 * g : 0)) + 0.5f + 0.25f) / 128.0f;
          v[lane] = (2.0f + static_cast<float>(c.run ? 0 : g) + 0.5f + 0.625f) / 16.0f;
        }
        bool changed = false;
        for (int lane = 0; lane < kGroup * groups; ++lane) {
          const bool inScope = lane == c.lane || (c.scope == LaneOfEveryGroup && lane % 8 == c.lane % 8) ||
                               (c.scope == WholeGroup && lane / 8 == c.lane / 8);
          if (c.lane < 0 || !inScope) continue;
          changed = true;
          if (c.change == Off) {
            mask &= ~(uint64_t(1) << lane);
            continue;
          }
          float& x = c.changeU ? u[lane] : v[lane];
          const float texel = c.changeU ? 1.0f / 128.0f : 1.0f / 16.0f;
          x = c.change == OneUlpUp     ? std::nextafter(x, 2.0f)
              : c.change == OneTexel   ? x + texel
              : c.change == NotANumber ? NAN
              : lane == c.lane         ? -0.0f
                                       : 0.0f;  // negative zero beside zeros
        }
        const SpanProof expected = changed ? c.proof : SpanProof::EqualBits;
        for (LaneIsa isa : isas()) {
          const LaneFetch fetch(view, s, 0.0f, isa);
          const std::string what = std::string(c.name) + " " + isaName(isa) + " mode " + std::to_string(int(mode)) +
                                   " groups " + std::to_string(groups);
          EXPECT_EQ(int(fetch.spanProof(u, v, mask, groups)), int(expected)) << what;
          ASSERT_TRUE(groupsMatchScalar(fetch, view, s, u, v, mask, groups, kLanesPerCall)) << what;
        }
      }
}

// Lanes that are off are neither written nor allowed to change the others, even
// when their coordinates would break a span or are not numbers.
TEST(TextureLanes, MaskedLanesAreLeftAlone) {
  Image image(TexelFormat::RGBA32Float, 32, 4);
  fill(image, 2);
  ImageView view{&image, 0, 1};
  float u[kGroup], v[kGroup];
  for (int lane = 0; lane < kGroup; ++lane) {
    u[lane] = static_cast<float>(4 + lane) / 32.0f;
    v[lane] = 0.5f;
  }
  u[6] = NAN;
  for (unsigned mask : {0x00u, 0x01u, 0x80u, 0x0Fu, 0xF0u, 0x5Au, 0xBFu, 0xFFu})
    for (AddressMode mode : {AddressMode::Wrap, AddressMode::Border})
      for (Filter filter : {Filter::Point, Filter::Linear})
        for (LaneIsa isa : isas())
          expectGroupMatches(view, sampler(filter, mode, mode), 0.0f, isa, u, v, mask,
                             "mask " + std::to_string(mask));
}

// Coordinates far outside, not numbers, infinite, subnormal or negative zero: the
// kernels' clamps and addressing must give the scalar path's texels.
TEST(TextureLanes, NonFiniteAndExtremeCoordinatesMatchScalarSample) {
  const float specials[] = {NAN,    INFINITY, -INFINITY, 3e38f,  -3e38f,  1e30f,  -1e30f, 4194304.5f,
                            -0.0f,  1e-40f,   -1e-40f,   1e-7f,  -1e-7f,  0.99999994f, 1.0f, 8388607.0f};
  Image even(TexelFormat::RGBA32Float, 8, 8), odd(TexelFormat::RGBA8Unorm, 7, 5);
  fill(even, 3);
  fill(odd, 4);
  for (Image* image : {&even, &odd}) {
    ImageView view{image, 0, 1};
    for (AddressMode mode : kModes)
      for (Filter filter : {Filter::Point, Filter::Linear})
        for (bool normalized : {true, false})
          for (int rotation = 0; rotation < 16; rotation += 3) {
            float u[kGroup], v[kGroup];
            for (int lane = 0; lane < kGroup; ++lane) {
              u[lane] = specials[(lane + rotation) % 16];
              v[lane] = specials[(lane * 5 + rotation + 1) % 16];
            }
            for (LaneIsa isa : isas())
              expectGroupMatches(view, sampler(filter, mode, mode, normalized), 0.0f, isa, u, v, 0xFFu,
                                 "specials mode " + std::to_string(int(mode)) +
                                     (normalized ? "" : " texel coordinates"));
          }
  }
}

// Shaders run with subnormals flushed to zero: both paths must still agree,
// on subnormal texels and on subnormal texel coordinates.
TEST(TextureLanes, FlushToZeroModeMatchesScalarSample) {
  Image image(TexelFormat::RGBA32Float, 6, 6);
  fill(image, 6);
  ImageView view{&image, 0, 1};
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(saved | 0x8040u);  // flush to zero, denormals are zero
  float u[kGroup] = {-1e-40f, 1e-40f, 0.5f, 0.25f, -0.0f, 2.0f, 1.5f, -3e-39f};
  float v[kGroup] = {1e-40f, -1e-40f, 0.5f, -2e-39f, 0.75f, 0.0f, 1e-39f, 0.3f};
  for (Filter filter : {Filter::Point, Filter::Linear})
    for (bool normalized : {true, false})
      for (LaneIsa isa : isas())
        expectGroupMatches(view, sampler(filter, AddressMode::Wrap, AddressMode::Clamp, normalized), 0.0f, isa, u, v,
                           0xFFu, normalized ? "flush to zero" : "flush to zero, texel coordinates");
  _mm_setcsr(saved);
}

// A shared LOD selects the level and filter (minification differing from
// magnification); a blend of two levels goes lane by lane.  sampleLanes with a
// LOD per lane groups lanes by the level they read.
TEST(TextureLanes, LevelsOfDetailMatchScalarSample) {
  Image chain(TexelFormat::RGBA32Float, 16, 16, 0);
  fill(chain, 12);
  ImageView view{&chain, 1, 4};
  SamplerDesc s = sampler(Filter::Linear, AddressMode::Wrap, AddressMode::Mirror);
  s.magFilter = Filter::Point;
  SamplerDesc pointMips = s;
  pointMips.mipFilter = Filter::Point;
  std::mt19937 rng(13);
  std::uniform_real_distribution<float> coord(-1.5f, 1.5f);
  float u[kGroup], v[kGroup];
  for (int lane = 0; lane < kGroup; ++lane) {
    u[lane] = coord(rng);
    v[lane] = coord(rng);
  }
  for (float lod : {-1.0f, 0.0f, 0.5f, 1.0f, 2.7f, 9.0f, NAN})
    for (const SamplerDesc* desc : {&s, &pointMips})
      for (LaneIsa isa : isas()) expectGroupMatches(view, *desc, lod, isa, u, v, 0xFFu, "lod " + std::to_string(lod));

  const float lods[kGroup] = {0.0f, 0.0f, 1.0f, 1.25f, -3.0f, 2.0f, 1.0f, 0.6f};
  for (unsigned mask : {0xFFu, 0x6Cu}) {
    std::vector<float> out(4 * kGroup, kUnwritten);
    gpu::sampleLanes(view, s, u, v, lods, mask, out.data(), kGroup);
    for (int lane = 0; lane < kGroup; ++lane) {
      float expected[4];
      gpu::sample(view, s, u[lane], v[lane], lods[lane], expected);
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ(bitsOf(out[c * kGroup + lane]), bitsOf((mask >> lane) & 1u ? expected[c] : kUnwritten))
            << "per-lane lod, mask " << mask << " lane " << lane << " c" << c;
    }
  }
}

TEST(TextureLanes, UnboundViewReadsZero) {
  float u[kGroup] = {}, v[kGroup] = {};
  for (LaneIsa isa : isas()) expectGroupMatches(ImageView{}, sampler(Filter::Linear, AddressMode::Wrap, AddressMode::Wrap), 0.0f, isa, u, v, 0xB7u, "unbound");
}

// The 64-lane batch over its groups: 8 x 8 pixel blocks in row-major lane order
// (groups are row spans) and in 2 x 2 quad order, at texel corners and
// stretched, whole, partial (arrays ending inside a group) and masked.
TEST(TextureLanes, BatchOfPixelBlocksMatchesScalarSample) {
  Image image(TexelFormat::RGBA32Float, 40, 24);
  fill(image, 17);
  ImageView view{&image, 0, 1};
  struct Layout {
    const char* name;
    bool quads;
    float scale;   // target pixels per texel
    float offset;  // 0: texel corners, 0.5: pixel centres
  };
  const Layout layouts[] = {{"row-major corners", false, 1.0f, 0.0f},
                            {"quads corners", true, 1.0f, 0.0f},
                            {"row-major stretched", false, 2.5f, 0.5f},
                            {"quads stretched", true, 2.5f, 0.5f}};
  for (const Layout& layout : layouts)
    for (AddressMode mode : {AddressMode::Wrap, AddressMode::Clamp})
      for (int n : {gpu::kBatchLanes, 13})
        for (bool masked : {false, true})
          for (int blockX : {0, 4, 36}) {  // 36: the block's rows cross the wrap seam at 40
            std::vector<float> u(n), v(n);
            std::vector<uint8_t> mask(n);
            for (int lane = 0; lane < n; ++lane) {
              int dx = lane % 8, dy = lane / 8;
              if (layout.quads) {
                int q = lane / 4;
                dx = (q % 4) * 2 + (lane & 1);
                dy = (q / 4) * 2 + ((lane >> 1) & 1);
              }
              u[lane] = (static_cast<float>(blockX + dx) + layout.offset) / (40.0f * layout.scale);
              v[lane] = (static_cast<float>(8 + dy) + layout.offset) / (24.0f * layout.scale);
              mask[lane] = masked ? (lane * 7) % 5 != 0 : 1;
            }
            SamplerDesc s = sampler(Filter::Linear, mode, mode);
            std::vector<float> out(4 * gpu::kBatchLanes, kUnwritten);
            gpu::sampleBatch(view, s, n, u.data(), v.data(), nullptr, masked ? mask.data() : nullptr, out.data());
            for (int lane = 0; lane < gpu::kBatchLanes; ++lane) {
              bool on = lane < n && mask[lane];
              float expected[4] = {kUnwritten, kUnwritten, kUnwritten, kUnwritten};
              if (on) gpu::sample(view, s, u[lane], v[lane], 0.0f, expected);
              for (int c = 0; c < 4; ++c)
                ASSERT_EQ(bitsOf(out[c * gpu::kBatchLanes + lane]), bitsOf(expected[c]))
                    << layout.name << " n " << n << (masked ? " masked" : "") << " block x " << blockX << " lane "
                    << lane << " c" << c;
            }
          }
}

// Blocks fetched one after another with one guess carried between them, as a
// row of pixel blocks comes: a block right of the last is read before its
// coordinates are checked, and every other block (a new row, a jump, other
// weights, a lane out of place, a guess outside the level or across a seam,
// texels that are not linear floats) must still read what the scalar path
// reads, in every lane.
// One block read through its guess against the scalar sample.
::testing::AssertionResult guessedBlockMatchesScalar(const LaneFetch& fetch, const ImageView& view,
                                                     const SamplerDesc& s, const float* u, const float* v,
                                                     gpu::lanes::BlockGuess& guess) {
  constexpr int kLanes = gpu::kBatchLanes;
  std::vector<float> out(4 * kLanes, kUnwritten);
  fetch.fetchBlockGuessing(u, v, out.data(), kLanes, guess);
  return matchesScalar(view, s, u, v, ~0ull, kLanes, out, kLanes);
}

TEST(TextureLanes, BlocksReadByTheirGuessMatchScalarSample) {
  struct Block {
    const char* name;
    int x, y;               // the block's top-left texel
    float fraction;         // every lane's offset into its texel
    int movedLane = -1;     // this lane's u one texel on
  };
  const Block blocks[] = {
      {"first block", 0, 2, 0.25f},
      {"the block to its right", 8, 2, 0.25f},
      {"the next again", 16, 2, 0.25f},
      {"other weights", 24, 2, 0.75f},
      {"right of that, to the right edge", 32, 2, 0.75f},
      {"right of that, across the seam", 40, 2, 0.75f},
      {"a new row of blocks", 0, 10, 0.25f},
      {"right of it with a lane out of place", 8, 10, 0.25f, 37},
      {"right of that", 16, 10, 0.25f},
      {"one texel further than guessed", 25, 10, 0.25f},
      {"a block in the bottom rows", 8, 17, 0.25f},
      {"right of it", 16, 17, 0.25f},
  };
  constexpr int kLanes = gpu::kBatchLanes;
  const Picture pictures[] = {{"rgba32f 48x24", TexelFormat::RGBA32Float, 48, 24},
                              {"rgba8 48x24", TexelFormat::RGBA8Unorm, 48, 24}};
  for (const Picture& picture : pictures)
    for (Filter filter : {Filter::Linear, Filter::Point})
      for (AddressMode mode : {AddressMode::Wrap, AddressMode::Clamp, AddressMode::Border})
        for (LaneIsa isa : isas()) {
          Image image(picture.format, picture.width, picture.height);
          fill(image, 29);
          ImageView view{&image, 0, 1};
          const SamplerDesc s = sampler(filter, mode, mode);
          const LaneFetch fetch(view, s, 0.0f, isa);
          gpu::lanes::BlockGuess guess;
          for (const Block& b : blocks) {
            float u[kLanes], v[kLanes];
            for (int lane = 0; lane < kLanes; ++lane) {
              const float column = float(b.x + lane % 8 + (lane == b.movedLane ? 1 : 0));
              u[lane] = (column + 0.5f + b.fraction) / float(picture.width);
              v[lane] = (float(b.y + lane / 8) + 0.5f + b.fraction) / float(picture.height);
            }
            ASSERT_TRUE(guessedBlockMatchesScalar(fetch, view, s, u, v, guess))
                << picture.name << " " << b.name << " " << isaName(isa) << " filter " << int(filter) << " mode "
                << int(mode);
          }
        }
}

// Which levels a run of blocks asks for its lower rows ahead: not the
// filter's 512 x 512 float texture, which stays in the cache between steps,
// but the 1280 x 720 float picture of the display, read from memory.
TEST(TextureLanes, LevelsBiggerThanCachesHoldAreReadFromMemory) {
  const struct {
    const char* name;
    size_t bytes;
    bool fromMemory;
  } cases[] = {
      {"512x512 float4", 512 * 512 * 16, false},
      {"1280x720 float4", 1280 * 720 * 16, true},
      {"1280x720 bgra8", 1280 * 720 * 4, false},
      {"the limit", gpu::kCachedLevelBytes, false},
      {"one byte over", gpu::kCachedLevelBytes + 1, true},
  };
  for (const auto& c : cases) EXPECT_EQ(gpu::levelReadFromMemory(c.bytes), c.fromMemory) << c.name;
}

// Blocks one after another with one guess, where runs of blocks that miss
// every guess (a picture enlarged, or blocks that jump) make the fetch go
// without a guess for a while: every block must still read what the scalar
// path reads, through the misses, the calls without a guess and the return to
// guessing, and a run of spans a block apart after them is guessed again.
TEST(TextureLanes, BlocksAfterMissedGuessesMatchScalarSample) {
  enum Kind { Enlarged, Spans, Jumping };
  struct Run {
    Kind kind;
    int blocks;
  };
  // Each ends in more spans a block apart than the calls back to guessing.
  constexpr int kBack = LaneFetch::kGuessRest + 5;
  const std::vector<Run> sequences[] = {
      {{Enlarged, 1}, {Spans, kBack}},
      {{Enlarged, 2}, {Spans, kBack}},
      {{Enlarged, LaneFetch::kGuessMisses + LaneFetch::kGuessRest + 3}, {Spans, kBack}},
      {{Spans, 3}, {Jumping, 3 * LaneFetch::kGuessRest}, {Spans, 4}, {Enlarged, 5}, {Spans, kBack}},
  };
  constexpr int kLanes = gpu::kBatchLanes, kSize = 64;
  Image image(TexelFormat::RGBA32Float, kSize, kSize);
  fill(image, 31);
  ImageView view{&image, 0, 1};
  for (AddressMode mode : {AddressMode::Wrap, AddressMode::Clamp})
    for (LaneIsa isa : isas())
      for (const auto& sequence : sequences) {
        const SamplerDesc s = sampler(Filter::Linear, mode, mode);
        const LaneFetch fetch(view, s, 0.0f, isa);
        gpu::lanes::BlockGuess guess;
        int call = 0;
        for (const Run& run : sequence)
          for (int block = 0; block < run.blocks; ++block, ++call) {
            float u[kLanes], v[kLanes];
            for (int lane = 0; lane < kLanes; ++lane) {
              const float x = float(lane % 8), y = float(lane / 8);
              switch (run.kind) {
                case Enlarged:  // 8 x 8 pixels over 3.2 x 3.2 texels, blocks left to right
                  u[lane] = (3.2f * float(block % 16) + 0.4f * x + 0.2f) / kSize;
                  v[lane] = (0.4f * y + 9.1f) / kSize;
                  break;
                case Spans:  // blocks of spans left to right from column 3
                  u[lane] = (float(3 + 8 * (block % 7)) + x + 0.75f) / kSize;
                  v[lane] = (y + 20.25f) / kSize;
                  break;
                case Jumping:  // blocks of spans, each a row of blocks lower than the last
                  u[lane] = (float(5 + 8 * (block % 5)) + x + 0.5f) / kSize;
                  v[lane] = (y + float(8 * (block % 7)) + 0.5f) / kSize;
                  break;
              }
            }
            ASSERT_TRUE(guessedBlockMatchesScalar(fetch, view, s, u, v, guess))
                << isaName(isa) << " mode " << int(mode) << " call " << call;
          }
        // Guessing again, and the last guess right.
        EXPECT_EQ(guess.resting, 0) << isaName(isa) << " mode " << int(mode) << " after " << call << " calls";
        EXPECT_EQ(guess.misses, 0) << isaName(isa) << " mode " << int(mode) << " after " << call << " calls";
      }
}

// The batch entry keeps what it resolved from a view, sampler and LOD between
// batches: whatever changes in between (another texture, a texture recreated
// in the same place, one over the same memory with another size, pitch or
// format, the sampler changed in place, another level of the view, another
// LOD, several textures in turn) must be what the next batch reads.
TEST(TextureLanes, BatchesFollowRebindsAndRecreatedTextures) {
  struct alignas(Image) Slot {
    unsigned char bytes[sizeof(Image)];
  } slot;
  Image* image = nullptr;
  auto recreate = [&](TexelFormat format, int width, int height, int mips, unsigned seed) {
    if (image) image->~Image();
    image = new (slot.bytes) Image(format, width, height, mips);
    fill(*image, seed);
  };
  std::vector<uint8_t> memory(16 * 16 * 16), otherMemory(16 * 16 * 16);
  auto overMemory = [&](TexelFormat format, int width, int height, size_t pitch, std::vector<uint8_t>& bytes) {
    if (image) image->~Image();
    image = new (slot.bytes) Image(format, width, height, bytes.data(), pitch);
  };
  Image other(TexelFormat::RGBA32Float, 16, 16, 0);
  fill(other, 31);
  recreate(TexelFormat::RGBA32Float, 16, 16, 0, 30);
  SamplerDesc s = sampler(Filter::Linear, AddressMode::Wrap, AddressMode::Wrap);
  s.mipFilter = Filter::Point;
  std::vector<float> u(gpu::kBatchLanes), v(gpu::kBatchLanes), lod(gpu::kBatchLanes);
  auto batchMatches = [&](const ImageView& view, float level, const std::string& what) {
    for (int lane = 0; lane < gpu::kBatchLanes; ++lane) {
      u[lane] = (static_cast<float>(lane % 8) + 0.25f) / 16.0f;
      v[lane] = (static_cast<float>(lane / 8) + 0.5f) / 16.0f;
      lod[lane] = level;
    }
    std::vector<float> out(4 * gpu::kBatchLanes, kUnwritten);
    gpu::sampleBatch(view, s, gpu::kBatchLanes, u.data(), v.data(), level == 0.0f ? nullptr : lod.data(), nullptr,
                     out.data());
    for (int lane = 0; lane < gpu::kBatchLanes; ++lane) {
      float expected[4];
      gpu::sample(view, s, u[lane], v[lane], level, expected);
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(bitsOf(out[c * gpu::kBatchLanes + lane]), bitsOf(expected[c]))
            << what << " lane " << lane << " c" << c;
    }
  };
  batchMatches({image, 0, 5}, 0.0f, "first bind");
  batchMatches({&other, 0, 5}, 0.0f, "another texture");
  batchMatches({image, 0, 5}, 0.0f, "the first again");
  for (int turn = 0; turn < 6; ++turn)  // more textures in turn than the entry may keep
    for (int mip = 0; mip < 5; ++mip)
      batchMatches({turn % 2 ? &other : image, mip, 1}, 0.0f, "level " + std::to_string(mip) + " in turn");
  batchMatches({image, 0, 1}, 1.0f, "a view of one level at LOD 1");
  batchMatches({image, 0, 5}, 1.0f, "a view of five levels at LOD 1");
  recreate(TexelFormat::RGBA32Float, 8, 32, 0, 32);
  batchMatches({image, 0, 5}, 0.0f, "recreated with another size");
  recreate(TexelFormat::RGBA8Unorm, 8, 32, 1, 33);
  batchMatches({image, 0, 5}, 0.0f, "recreated with another format");
  batchMatches({image, 0, 5}, 2.0f, "a LOD past the levels");
  s.addressU = AddressMode::Border;
  batchMatches({image, 0, 5}, 0.0f, "sampler changed in place");
  s.borderColor[1] = 0.5f;
  batchMatches({image, 0, 5}, 0.0f, "border colour changed in place");
  s.addressU = AddressMode::Wrap;
  fill(other, 36);
  std::memcpy(memory.data(), other.data(), memory.size());
  std::memcpy(otherMemory.data(), image->data(), otherMemory.size());
  overMemory(TexelFormat::RGBA32Float, 16, 16, 256, memory);
  batchMatches({image, 0, 1}, 0.0f, "over memory");
  overMemory(TexelFormat::RGBA32Float, 16, 16, 256, otherMemory);
  batchMatches({image, 0, 1}, 0.0f, "over other memory");
  overMemory(TexelFormat::RGBA32Float, 8, 16, 256, otherMemory);
  batchMatches({image, 0, 1}, 0.0f, "over the same memory, narrower");
  overMemory(TexelFormat::RGBA32Float, 8, 16, 128, otherMemory);
  batchMatches({image, 0, 1}, 0.0f, "over the same memory with another pitch");
  overMemory(TexelFormat::RGBA32Float, 8, 8, 128, otherMemory);
  batchMatches({image, 0, 1}, 0.0f, "over the same memory, shorter");
  overMemory(TexelFormat::RGBA8Unorm, 8, 8, 128, otherMemory);
  batchMatches({image, 0, 1}, 0.0f, "over the same memory as another format");
  recreate(TexelFormat::RGBA32Float, 16, 16, 0, 35);
  s.mipFilter = Filter::Linear;
  batchMatches({image, 0, 5}, 1.5f, "between two levels");
  batchMatches({image, 0, 5}, 1.0f, "one level");
  batchMatches({image, 1, 4}, 1.0f, "the view moved a level");
  image->~Image();
}

}  // namespace
