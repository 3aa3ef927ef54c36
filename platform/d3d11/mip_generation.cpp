/*
 * Builds a mip chain by reducing one level at a time on the CPU. generateMips walks down the
 * levels and downsample turns each into the next, decoding texels to four floats so that the
 * averaging does not depend on the format.
 */
#include "mip_generation.h"

#include <algorithm>
#include <vector>

namespace d3d11 {

namespace {

void downsample(gpu::Image& image, int source) {
  const gpu::FormatInfo& info = image.info();
  const int srcWidth = image.width(source), srcHeight = image.height(source);
  const int dstWidth = image.width(source + 1), dstHeight = image.height(source + 1);
  const size_t texelBytes = info.bytesPerTexel;
  const uint8_t* src = image.data(source);
  uint8_t* dst = image.data(source + 1);
  const size_t srcPitch = image.rowPitch(source), dstPitch = image.rowPitch(source + 1);

  // The upper row fills the first srcWidth * 4 floats and the lower row the rest: at a width of 4,
  // lower texel 1 starts at (4 + 1) * 4 = 20.
  std::vector<float> rows(size_t(srcWidth) * 4 * 2);  // two decoded source rows
  for (int y = 0; y < dstHeight; ++y) {
    const int y0 = std::min(2 * y, srcHeight - 1), y1 = std::min(2 * y + 1, srcHeight - 1);
    for (int x = 0; x < srcWidth; ++x) {
      info.decode(src + y0 * srcPitch + x * texelBytes, &rows[size_t(x) * 4]);
      info.decode(src + y1 * srcPitch + x * texelBytes, &rows[(size_t(srcWidth) + x) * 4]);
    }
    for (int x = 0; x < dstWidth; ++x) {
      const int x0 = std::min(2 * x, srcWidth - 1), x1 = std::min(2 * x + 1, srcWidth - 1);
      float average[4];
      for (int c = 0; c < 4; ++c) {
        average[c] = (rows[size_t(x0) * 4 + c] + rows[size_t(x1) * 4 + c] +
                      rows[(size_t(srcWidth) + x0) * 4 + c] +
                      rows[(size_t(srcWidth) + x1) * 4 + c]) *
                     0.25f;
      }
      info.encode(average, dst + y * dstPitch + x * texelBytes);
    }
  }
}

}  // namespace

void generateMips(gpu::Image& image, int firstMip, int mipCount) {
  // With 5 levels, firstMip 1 and mipCount 10, last is 4, so levels 1 to 3 are read and 2 to 4
  // written. The order must ascend, as each level written is the source of the next.
  const int last = std::min(firstMip + mipCount, image.mipLevels()) - 1;
  for (int level = firstMip; level < last; ++level) downsample(image, level);
}

}  // namespace d3d11
