// Mip-chain generation for GenerateMips.  Internal to platform/d3d11.
#pragma once

#include "gpu/image.h"

namespace d3d11 {

// Fills levels firstMip + 1 to firstMip + mipCount - 1 of image, each from the
// level above: texel (x, y) is the average of texels 2x..2x+1, 2y..2y+1 (a
// level one texel wide or high repeats its one column or row; the last column
// or row of an odd-sized level is left out), computed in float and converted
// back with the format's rounding.
void generateMips(gpu::Image& image, int firstMip, int mipCount);

}  // namespace d3d11
