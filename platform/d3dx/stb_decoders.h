// The stb_image decoders (PNG, BMP, TGA), one per format. Layer-internal.
//
// Each format is compiled in its own translation unit with only its own decoder
// enabled: the loader picks the format from the file's signature, and a file
// that claims to be a PNG must then succeed or fail as a PNG, never be
// reinterpreted by another decoder (TGA, having no signature, would accept
// almost any bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoded_image.h"

namespace d3dx {

// Each fills image with one level of 8-bit RGBA (R8G8B8A8_UNORM).
DecodeOutcome decodePng(const uint8_t* bytes, size_t size, DecodedImage& image);
DecodeOutcome decodeBmp(const uint8_t* bytes, size_t size, DecodedImage& image);
DecodeOutcome decodeTga(const uint8_t* bytes, size_t size, DecodedImage& image);

}  // namespace d3dx
