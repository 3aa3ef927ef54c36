// Picks the decoder for a file image by its signature and returns the texture's
// content, with the mip chain the loader gives each kind. Layer-internal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "decoded_image.h"

namespace d3dx {

// fileName is used only to recognise TGA files, which have no signature.
DecodeOutcome decodeImageFile(const uint8_t* bytes, size_t size, const std::string& fileName, DecodedImage& image);

}  // namespace d3dx
