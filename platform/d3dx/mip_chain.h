// Mip chains for decoded 8-bit images, made by the software GPU's mip
// generation (gpu/core/mip_generation.h) as a texture's GenerateMips makes them.
// Layer-internal.
#pragma once

#include "decoded_image.h"

namespace d3dx {

// Appends levels to image (which holds level 0) until the chain is full. Each
// level halves each side (truncating, at least 1) and each texel is the rounded
// mean of the 2 x 2 block above it (2 x 1 or 1 x 2 where the level above is one
// texel thin); an odd last row or column of the level above is left out.
void generateMipChain(DecodedImage& image);

}  // namespace d3dx
