/*
 * Shrinks images by averaging 2 x 2 blocks of decoded texels, using the decode and encode
 * functions of the format table. generateMips walks down the chain and hands each pair of
 * neighbouring levels to downsampleLevel. The walk must go downwards, because each step reads the
 * level the previous one wrote.
 */
#include "gpu/core/mip_generation.h"

#include <algorithm>
#include <vector>

namespace gpu {

void downsampleLevel(const FormatInfo& info, const LevelTexels& above, uint8_t* below,
                     size_t belowPitch, int belowWidth, int belowHeight) {
  const int srcWidth = above.width, srcHeight = above.height;
  const size_t texelBytes = info.bytesPerTexel;
  const uint8_t* src = above.texels;
  const size_t srcPitch = above.rowPitch;

  std::vector<float> rows(size_t(srcWidth) * 4 * 2);  // two decoded source rows
  for (int y = 0; y < belowHeight; ++y) {
    // The clamp matters for a source one row high: y1 falls back to row 0, which is then averaged
    // with itself.
    const int y0 = std::min(2 * y, srcHeight - 1), y1 = std::min(2 * y + 1, srcHeight - 1);
    for (int x = 0; x < srcWidth; ++x) {
      info.decode(src + y0 * srcPitch + x * texelBytes, &rows[size_t(x) * 4]);
      info.decode(src + y1 * srcPitch + x * texelBytes, &rows[(size_t(srcWidth) + x) * 4]);
    }
    for (int x = 0; x < belowWidth; ++x) {
      const int x0 = std::min(2 * x, srcWidth - 1), x1 = std::min(2 * x + 1, srcWidth - 1);
      float average[4];
      // sRGB texels are already linear here, so two bytes of 0 and two of 255 average to 188, not
      // 128.
      for (int c = 0; c < 4; ++c) {
        average[c] = (rows[size_t(x0) * 4 + c] + rows[size_t(x1) * 4 + c] +
                      rows[(size_t(srcWidth) + x0) * 4 + c] +
                      rows[(size_t(srcWidth) + x1) * 4 + c]) *
                     0.25f;
      }
      info.encode(average, below + y * belowPitch + x * texelBytes);
    }
  }
}

void generateMips(Image& image, int firstMip, int mipCount) {
  // Clipped to the levels the image has; a mipCount of 1 writes nothing.
  const int last = std::min(firstMip + mipCount, image.mipLevels()) - 1;
  for (int level = firstMip; level < last; ++level) {
    const LevelTexels above{image.data(level), image.rowPitch(level), image.width(level),
                            image.height(level)};
    downsampleLevel(image.info(), above, image.data(level + 1), image.rowPitch(level + 1),
                    image.width(level + 1), image.height(level + 1));
  }
}

}  // namespace gpu
