/*
 * Pins down the table behind formatInfo: the size, channel count and depth flag of the listed
 * formats, and the decode and encode functions that convert between stored bytes and four RGBA
 * floats. One test runs both directions over the enum. The others check one direction at a time
 * against known results for rounding, channel order, the sRGB curve and packed depth.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gpu/core/format.h"

namespace {

using gpu::TexelFormat;
using gpu::formatInfo;

struct FormatFacts {
  TexelFormat format;
  int bytes;
  int channels;
  bool depth;
};

TEST(FormatTable, FactsPerFormat) {
  // Stencil counts as a channel, so D24UnormS8Uint has 2 channels in its 4 bytes.
  const FormatFacts cases[] = {
      {TexelFormat::RGBA32Float, 16, 4, false}, {TexelFormat::RG32Float, 8, 2, false},
      {TexelFormat::R32Float, 4, 1, false},     {TexelFormat::RGBA8Unorm, 4, 4, false},
      {TexelFormat::RGBA8UnormSrgb, 4, 4, false}, {TexelFormat::BGRA8Unorm, 4, 4, false},
      {TexelFormat::R8Unorm, 1, 1, false},      {TexelFormat::A8Unorm, 1, 1, false},
      {TexelFormat::D24UnormS8Uint, 4, 2, true}, {TexelFormat::D32Float, 4, 1, true},
  };
  for (const auto& c : cases) {
    const auto& info = formatInfo(c.format);
    SCOPED_TRACE(info.name);
    EXPECT_EQ(info.bytesPerTexel, c.bytes);
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.isDepth, c.depth);
  }
}

// Float formats keep exact values; unorm formats round trip every stored byte.
TEST(FormatTable, RoundTrips) {
  // Starts at 1, which leaves out the enumerator with value 0; a format added before Count joins
  // the loop by itself.
  for (int f = 1; f < static_cast<int>(TexelFormat::Count); ++f) {
    const auto& info = formatInfo(static_cast<TexelFormat>(f));
    SCOPED_TRACE(info.name);
    for (int value = 0; value < 256; ++value) {
      uint8_t texel[16] = {}, again[16] = {};
      // The step of 37 makes the bytes of a texel differ, so a channel misplaced in one direction
      // shows: value 255 stores 255, 36, 73, 110.
      for (int b = 0; b < info.bytesPerTexel; ++b) texel[b] = static_cast<uint8_t>(value + 37 * b);
      if (static_cast<TexelFormat>(f) == TexelFormat::RGBA32Float || static_cast<TexelFormat>(f) == TexelFormat::RG32Float ||
          static_cast<TexelFormat>(f) == TexelFormat::R32Float || static_cast<TexelFormat>(f) == TexelFormat::D32Float) {
        // Arbitrary bytes could spell a NaN, so float formats get chosen numbers. The copy takes
        // bytesPerTexel bytes, so one-channel formats use just the first, which runs from -3 to
        // 60.75.
        float values[4] = {value * 0.25f - 3.0f, 1e-30f, -7.5f, 123456.0f};
        std::memcpy(texel, values, info.bytesPerTexel);
      }
      float rgba[4];
      info.decode(texel, rgba);
      info.encode(rgba, again);
      EXPECT_EQ(0, std::memcmp(texel, again, info.bytesPerTexel)) << "value " << value;
    }
  }
}

TEST(FormatTable, UnormEncodingRoundsToNearestAndClamps) {
  // Inputs written over 255 sit at or near a rounding boundary: 127.5 / 255 scales back to 127.5
  // and must give 128, while 127.4 gives 127.
  struct Case {
    float in;
    uint8_t out;
  } cases[] = {{0.0f, 0},          {1.0f, 255},   {-0.5f, 0},  {2.0f, 255},         {NAN, 0},
               {0.5f / 255, 1},     {0.49f / 255, 0}, {127.5f / 255, 128}, {127.4f / 255, 127},
               {254.6f / 255, 255}, {INFINITY, 255}, {-INFINITY, 0}};
  const auto& info = formatInfo(TexelFormat::RGBA8Unorm);
  for (const auto& c : cases) {
    float rgba[4] = {c.in, c.in, c.in, c.in};
    uint8_t texel[4];
    info.encode(rgba, texel);
    EXPECT_EQ(texel[0], c.out) << "input " << c.in;
    EXPECT_EQ(texel[3], c.out) << "input " << c.in;
  }
}

TEST(FormatTable, ChannelOrderAndMissingChannels) {
  // 0.2 * 255 = 51 and 0.6 * 255 = 153, so each checked byte identifies the channel it came from.
  float rgba[4] = {1.0f, 0.0f, 0.2f, 0.6f};
  uint8_t bgra[4];
  formatInfo(TexelFormat::BGRA8Unorm).encode(rgba, bgra);
  EXPECT_EQ(bgra[0], 51);   // blue first in memory
  EXPECT_EQ(bgra[2], 255);  // red third
  EXPECT_EQ(bgra[3], 153);

  uint8_t a8 = 200;
  float out[4];
  formatInfo(TexelFormat::A8Unorm).decode(&a8, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[3], 200.0f / 255.0f);

  float r = 5.0f;
  formatInfo(TexelFormat::R32Float).decode(reinterpret_cast<uint8_t*>(&r), out);
  EXPECT_EQ(out[0], 5.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[3], 1.0f);  // missing alpha reads as 1
}

TEST(FormatTable, SrgbDecodesToLinear) {
  // Green and alpha hold the same byte, so only the sRGB curve separates their results: about
  // 0.503 against 188 / 255 = 0.737.
  uint8_t texel[4] = {0, 188, 255, 188};
  float rgba[4];
  formatInfo(TexelFormat::RGBA8UnormSrgb).decode(texel, rgba);
  EXPECT_EQ(rgba[0], 0.0f);
  EXPECT_NEAR(rgba[1], 0.5029f, 1e-3f);  // sRGB 188 is about half intensity
  EXPECT_FLOAT_EQ(rgba[2], 1.0f);
  EXPECT_FLOAT_EQ(rgba[3], 188.0f / 255.0f);  // alpha stays linear
}

TEST(FormatTable, DepthStencilPacking) {
  // Red carries depth and green the stencil, which is stored as an integer, not scaled: 1.0 fills
  // the low 24 bits and 7 lands in the top 8.
  float rgba[4] = {1.0f, 7.0f, 0, 0};
  uint8_t texel[4];
  formatInfo(TexelFormat::D24UnormS8Uint).encode(rgba, texel);
  uint32_t packed;
  std::memcpy(&packed, texel, 4);
  EXPECT_EQ(packed, 0x07FFFFFFu);
}

}  // namespace
