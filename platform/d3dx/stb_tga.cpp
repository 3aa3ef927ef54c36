// The TGA decoder: stb_image with only TGA enabled (see stb_decoders.h).
#include "stb_decoders.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "picture_layout.h"
#include "stb_decode.inc"

namespace d3dx {

DecodeOutcome decodeTga(const uint8_t* bytes, size_t size, DecodedImage& image) {
  // The decoder would fill what is missing with black.
  std::string shortfall = tgaShortfall(bytes, size);
  if (!shortfall.empty()) return DecodeOutcome::failure(shortfall);
  return decodeWithStb(bytes, size, image, "TGA");
}

}  // namespace d3dx
