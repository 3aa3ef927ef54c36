/*
 * Chooses a decoder from the first bytes of the file, with the file name as the last resort for
 * TGA. A DDS result is returned as decoded; the other formats yield one level, which
 * generateMipChain extends to a full chain.
 */
#include "image_decoder.h"

#include <cstring>

#include "dds_decoder.h"
#include "jpeg_decoder.h"
#include "mip_chain.h"
#include "stb_decoders.h"

namespace d3dx {
namespace {

bool startsWith(const uint8_t* bytes, size_t size, const char* signature, size_t length) {
  return size >= length && std::memcmp(bytes, signature, length) == 0;
}

// Compares the last four characters, lowering ASCII letters only, so the locale plays no part:
// "A.TGA" matches.
bool hasTgaName(const std::string& fileName) {
  if (fileName.size() < 4) return false;
  std::string tail = fileName.substr(fileName.size() - 4);
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".tga";
}

}  // namespace

DecodeOutcome decodeImageFile(const uint8_t* bytes, size_t size, const std::string& fileName, DecodedImage& image) {
  // DDS files carry their own mip levels; decoded pictures get a full chain,
  // the library's default, so a minified draw of them stays smooth.
  if (looksLikeDds(bytes, size)) return decodeDds(bytes, size, image);

  DecodeOutcome outcome;
  // Signatures are tested before the name, so a PNG file named .tga is still decoded as PNG.
  if (startsWith(bytes, size, "\x89PNG\r\n\x1a\n", 8))
    outcome = decodePng(bytes, size, image);
  else if (startsWith(bytes, size, "\xff\xd8\xff", 3))
    outcome = decodeJpeg(bytes, size, image);
  else if (startsWith(bytes, size, "BM", 2))
    outcome = decodeBmp(bytes, size, image);
  else if (hasTgaName(fileName))
    outcome = decodeTga(bytes, size, image);
  else
    return DecodeOutcome::failure("not an image format the loader reads (PNG, JPEG, BMP, TGA or DDS)");
  // A failed decode may leave no level 0 to build from.
  if (outcome.ok) generateMipChain(image);
  return outcome;
}

}  // namespace d3dx
