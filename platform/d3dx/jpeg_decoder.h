// JPEG files through libjpeg-turbo. Layer-internal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoded_image.h"

namespace d3dx {

// Fills image with one level of 8-bit RGBA (R8G8B8A8_UNORM, alpha 255).
// Baseline and progressive, colour or grey. Data the library would only warn
// about (and patch with grey) counts as corrupt and is refused.
DecodeOutcome decodeJpeg(const uint8_t* bytes, size_t size, DecodedImage& image);

}  // namespace d3dx
