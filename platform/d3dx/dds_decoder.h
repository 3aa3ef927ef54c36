// DDS files: the header is validated against the file size, then each mip level
// is copied or reordered into one of the loader's formats. Layer-internal.
// Supported layouts are listed in <d3dx11tex.h>.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoded_image.h"

namespace d3dx {

// True when bytes start with the DDS signature.
bool looksLikeDds(const uint8_t* bytes, size_t size);

DecodeOutcome decodeDds(const uint8_t* bytes, size_t size, DecodedImage& image);

}  // namespace d3dx
