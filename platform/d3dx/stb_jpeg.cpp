// The JPEG decoder: stb_image with only JPEG enabled (see stb_decoders.h).
#include "stb_decoders.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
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
namespace {

// The stb_image release this layer builds against writes past its Huffman
// tables when a DHT segment declares more than 256 codes, and its progressive
// decoder is the part with known faults on hostile data. stb reads a segment
// only after the bytes FF and its marker code, wherever they are (it skips
// stray bytes between segments), so looking at every FF C4 and FF C2 pair in
// the file covers every segment it could reach. The price: a valid file whose
// embedded data happens to hold such a pair is refused.
bool passesGuard(const uint8_t* bytes, size_t size, std::string& why) {
  // Past the end, stb reads zeros; so does this.
  auto at = [&](size_t i) -> unsigned { return i < size ? bytes[i] : 0; };
  for (size_t i = 0; i + 1 < size; ++i) {
    if (bytes[i] != 0xFF) continue;
    if (bytes[i + 1] == 0xC2) {
      why = "progressive JPEG is not supported";
      return false;
    }
    if (bytes[i + 1] != 0xC4) continue;
    size_t p = i + 2;
    long remaining = long(at(p) << 8 | at(p + 1)) - 2;
    p += 2;
    while (remaining > 0 && p < size) {
      unsigned q = at(p++);
      if ((q >> 4) > 1 || (q & 15) > 3) break;  // stb refuses the segment itself
      unsigned codes = 0;
      for (int n = 0; n < 16; ++n) codes += at(p++);
      if (codes > 256) {
        why = "corrupt JPEG Huffman table (" + std::to_string(codes) + " codes)";
        return false;
      }
      p += codes;
      remaining -= 17 + long(codes);
    }
  }
  return true;
}

}  // namespace

DecodeOutcome decodeJpeg(const uint8_t* bytes, size_t size, DecodedImage& image) {
  std::string why;
  if (!passesGuard(bytes, size, why)) return DecodeOutcome::failure(why);
  return decodeWithStb(bytes, size, image, "JPEG");
}

}  // namespace d3dx
