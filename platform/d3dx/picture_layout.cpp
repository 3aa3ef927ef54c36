/*
 * Inspects raw BMP, TGA and PNG bytes without decoding any pixels. The two shortfall functions
 * work out from the header the least size the file can have, and return an empty string both when
 * it is long enough and when they cannot judge it. The PNG function copies the file without its
 * empty IDAT chunks.
 */
#include "picture_layout.h"

#include <algorithm>
#include <cstring>

namespace d3dx {
namespace {

uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

std::string shortfall(const char* kind, size_t size, uint64_t width, uint64_t height, uint64_t needed) {
  if (size >= needed) return {};
  return std::string(kind) + " file of " + std::to_string(size) + " bytes is cut short: its header claims " +
         std::to_string(width) + " x " + std::to_string(height) + " pixels, which need at least " +
         std::to_string(needed) + " bytes";
}

}  // namespace

std::string bmpShortfall(const uint8_t* bytes, size_t size) {
  if (size < 18) return {};
  const uint32_t pixelOffset = le32(bytes + 10);
  const uint32_t headerSize = le32(bytes + 14);
  uint64_t width, height, bitsPerPixel, compression = 0;
  // The 12-byte header stores 16-bit sides; the longer ones store 32-bit sides and a compression
  // field.
  if (headerSize == 12) {
    if (size < 26) return {};
    width = le16(bytes + 18);
    height = le16(bytes + 20);
    bitsPerPixel = le16(bytes + 24);
  } else {
    if (size < 34) return {};
    width = le32(bytes + 18);
    int32_t signedHeight = static_cast<int32_t>(le32(bytes + 22));  // negative: rows top down
    // Widened before negating, because the lowest 32-bit value has no positive counterpart in 32
    // bits.
    height = signedHeight < 0 ? uint64_t(-int64_t(signedHeight)) : uint64_t(signedHeight);
    bitsPerPixel = le16(bytes + 28);
    compression = le32(bytes + 30);
  }
  // Run-length encoded BMPs are not read at all; others have rows of whole
  // 32-bit words (the last row's padding may be missing).
  const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
  // These bounds also keep the size computed below within 64 bits.
  if (!uncompressed || width == 0 || height == 0 || bitsPerPixel == 0 || bitsPerPixel > 32 ||
      static_cast<int32_t>(width) < 0)
    return {};
  const uint64_t rowBits = width * bitsPerPixel;
  // Three pixels of 24 bits are 72 bits: a stride of 12 bytes, but only 9 for the last row, so two
  // rows need start + 21.
  const uint64_t stride = (rowBits + 31) / 32 * 4;
  const uint64_t start = std::max<uint64_t>(pixelOffset, 14 + uint64_t(headerSize));
  return shortfall("BMP", size, width, height, start + stride * (height - 1) + (rowBits + 7) / 8);
}

std::string tgaShortfall(const uint8_t* bytes, size_t size) {
  if (size < 18) return {};
  const uint32_t idLength = bytes[0];
  const uint32_t type = bytes[2];
  const uint64_t paletteLength = le16(bytes + 5);
  // Rounds up to whole bytes: a 15-bit entry takes 2.
  const uint64_t paletteEntryBytes = (uint64_t(bytes[7]) + 7) / 8;
  const uint64_t width = le16(bytes + 12);
  const uint64_t height = le16(bytes + 14);
  const uint64_t pixelBytes = (uint64_t(bytes[16]) + 7) / 8;
  const bool indexed = type == 1 || type == 9;
  const bool runLength = type >= 9 && type <= 11;
  if (!(type >= 1 && type <= 3) && !runLength) return {};
  if (width == 0 || height == 0 || pixelBytes == 0) return {};
  // This is a lower bound for run-length types: 300 pixels of 3 bytes need at least 3 packets of 4
  // bytes, so 12.
  uint64_t needed = 18 + idLength + (indexed ? paletteLength * paletteEntryBytes : 0);
  // Run-length packets: a header byte and one pixel cover at most 128 pixels.
  needed += runLength ? (width * height + 127) / 128 * (1 + pixelBytes) : width * height * pixelBytes;
  return shortfall("TGA", size, width, height, needed);
}

// True means copy holds the file to decode. False means either that nothing had to be removed,
// with error left alone, or that all image data is missing, with error set.
bool pngWithoutEmptyDataChunks(const uint8_t* bytes, size_t size, std::vector<uint8_t>& copy, std::string& error) {
  std::vector<size_t> emptyChunks;
  bool data = false;
  // Starts after the 8-byte signature. Each chunk has 12 bytes around its data: length, type and
  // checksum.
  for (size_t at = 8; at + 12 <= size;) {
    const uint32_t length = be32(bytes + at);
    if (length > size - at - 12) break;  // cut short: the decoder says so
    if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0) {
      if (length == 0)
        emptyChunks.push_back(at);
      else
        data = true;
    }
    at += 12 + size_t(length);
  }
  if (emptyChunks.empty()) return false;
  if (!data) {
    error = "PNG image without image data (its IDAT chunks are empty)";
    return false;
  }
  copy.clear();
  copy.reserve(size);
  size_t from = 0;
  // Copies the stretch before each empty chunk and resumes 12 bytes later, past the whole chunk.
  for (size_t at : emptyChunks) {
    copy.insert(copy.end(), bytes + from, bytes + at);
    from = at + 12;
  }
  copy.insert(copy.end(), bytes + from, bytes + size);
  return true;
}

}  // namespace d3dx
