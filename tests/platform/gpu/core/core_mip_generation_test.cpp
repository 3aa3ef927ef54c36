// Mip generation over the format table: for the 8-bit unorm formats each texel
// of a level is the mean of the 2 x 2 bytes above it rounded half up (what the
// image loader's chains promise), with one-texel-thin levels repeating their
// row or column and an odd last row or column left out.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gpu/core/mip_generation.h"

namespace {

// The rule written out for bytes: above is width x height, tightly packed.
std::vector<uint8_t> byteMeans(const std::vector<uint8_t>& above, int width, int height, int bytes) {
  const int w = width > 1 ? width / 2 : 1, h = height > 1 ? height / 2 : 1;
  std::vector<uint8_t> below(size_t(w) * h * bytes);
  auto at = [&](int x, int y, int c) { return unsigned(above[(size_t(y) * width + x) * bytes + c]); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int x0 = width > 1 ? 2 * x : 0, x1 = width > 1 ? 2 * x + 1 : 0;
      const int y0 = height > 1 ? 2 * y : 0, y1 = height > 1 ? 2 * y + 1 : 0;
      for (int c = 0; c < bytes; ++c)
        below[(size_t(y) * w + x) * bytes + c] =
            uint8_t((at(x0, y0, c) + at(x1, y0, c) + at(x0, y1, c) + at(x1, y1, c) + 2) / 4);
    }
  return below;
}

TEST(MipGeneration, EightBitUnormLevelsAreRoundedByteMeans) {
  struct Case {
    gpu::TexelFormat format;
    int width, height;
  };
  const Case cases[] = {
      {gpu::TexelFormat::RGBA8Unorm, 256, 128}, {gpu::TexelFormat::BGRA8Unorm, 64, 64},
      {gpu::TexelFormat::R8Unorm, 512, 512},    {gpu::TexelFormat::A8Unorm, 7, 5},
      {gpu::TexelFormat::RGBA8Unorm, 1, 6},     {gpu::TexelFormat::RGBA8Unorm, 9, 1},
  };
  uint32_t state = 12345;
  auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  for (const Case& c : cases) {
    const gpu::FormatInfo& info = gpu::formatInfo(c.format);
    SCOPED_TRACE(info.name);
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const int bytes = info.bytesPerTexel;
    std::vector<uint8_t> above(size_t(c.width) * c.height * bytes);
    // Random bytes: about a quarter of the sums are ties (2 above a multiple
    // of 4), where a rounding that is not half up shows.
    for (uint8_t& byte : above) byte = uint8_t(next() >> 24);
    const std::vector<uint8_t> expected = byteMeans(above, c.width, c.height, bytes);

    const int w = c.width > 1 ? c.width / 2 : 1, h = c.height > 1 ? c.height / 2 : 1;
    std::vector<uint8_t> below(expected.size(), 0xCD);
    gpu::downsampleLevel(info, gpu::LevelTexels{above.data(), size_t(c.width) * bytes, c.width, c.height},
                         below.data(), size_t(w) * bytes, w, h);
    EXPECT_EQ(below, expected);
  }
}

}  // namespace
