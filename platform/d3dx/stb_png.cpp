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

#include "picture_layout.h"
#include "stb_decode.inc"

namespace d3dx {

DecodeOutcome decodePng(const uint8_t* bytes, size_t size, DecodedImage& image) {
  // Zero-length data chunks are legal; the decoder must not see them.
  std::vector<uint8_t> copy;
  std::string error;
  if (pngWithoutEmptyDataChunks(bytes, size, copy, error)) return decodeWithStb(copy.data(), copy.size(), image, "PNG");
  if (!error.empty()) return DecodeOutcome::failure(error);
  return decodeWithStb(bytes, size, image, "PNG");
}

}  // namespace d3dx
