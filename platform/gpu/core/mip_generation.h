// Mip generation over the format table, for a texture's GenerateMips and for
// the image loader's chains: each level from the one above.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gpu/core/format.h"
#include "gpu/core/image.h"

namespace gpu {

// The texels of one level, rows rowPitch bytes apart.
struct LevelTexels {
  const uint8_t* texels;
  size_t rowPitch;
  int width;
  int height;
};

// Fills below, of size belowWidth x belowHeight (each side half of above's,
// truncating, at least 1), from above: texel (x, y) is the average of texels
// 2x..2x+1, 2y..2y+1 (a level one texel wide or high repeats its one column or
// row; the last column or row of an odd-sized level is left out), computed in
// float and converted back with the format's rounding.  For 8-bit unorm texels
// that is the mean of the four bytes rounded half up, (a + b + c + d + 2) / 4.
void downsampleLevel(const FormatInfo& format, const LevelTexels& above, uint8_t* below,
                     size_t belowPitch, int belowWidth, int belowHeight);

// Fills levels firstMip + 1 to firstMip + mipCount - 1 of image, each from the
// level above.
void generateMips(Image& image, int firstMip, int mipCount);

}  // namespace gpu
