// The PNG decoder: stb_image with only PNG enabled (see stb_decoders.h).
#include "stb_decoders.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "stb_decode.inc"

namespace d3dx {

DecodeOutcome decodePng(const uint8_t* bytes, size_t size, DecodedImage& image) {
  return decodeWithStb(bytes, size, image, "PNG");
}

}  // namespace d3dx
