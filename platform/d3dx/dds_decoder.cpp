/*
 * Turns an uncompressed 2-D DDS file held in memory into an image of one or more mip levels, with
 * texels of one or four bytes. Decoding runs in two stages: the headers are checked and reduced to
 * a TexelLayout, a small table saying which file byte feeds each output byte, and then each level
 * is converted through that table. The layout comes from the DX10 header when the pixel format
 * names one, otherwise from the legacy bit masks. Failures carry a message and occur before the
 * output image is first written, so a rejected file leaves it untouched.
 */
#include "dds_decoder.h"

#include <cstdio>
#include <cstring>

#include "gpu/core/image.h"

namespace d3dx {
namespace {

// Byte offsets in the file: the 4-byte signature, the 124-byte header (with
// the 32-byte pixel format at offset 76), then the optional 20-byte "DX10" header.
constexpr size_t kHeaderEnd = 128;
constexpr size_t kDx10HeaderEnd = 148;
constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;

constexpr uint32_t kFlagDepth = 0x800000;        // DDSD_DEPTH
constexpr uint32_t kPfAlphaPixels = 0x1;          // DDPF_ALPHAPIXELS
constexpr uint32_t kPfAlpha = 0x2;                // DDPF_ALPHA
constexpr uint32_t kPfFourCC = 0x4;               // DDPF_FOURCC
constexpr uint32_t kPfRgb = 0x40;                 // DDPF_RGB
constexpr uint32_t kPfLuminance = 0x20000;        // DDPF_LUMINANCE
constexpr uint32_t kCaps2Cubemap = 0x200;         // DDSCAPS2_CUBEMAP
constexpr uint32_t kCaps2Volume = 0x200000;       // DDSCAPS2_VOLUME
constexpr uint32_t kDx10Texture2D = 3;            // D3D10_RESOURCE_DIMENSION_TEXTURE2D
constexpr uint32_t kDx10MiscTextureCube = 0x4;    // D3D10_RESOURCE_MISC_TEXTURECUBE

uint32_t readU32(const uint8_t* p) {
  // Assembling the value byte by byte works at any alignment and on any host byte order. The casts
  // come before the shifts because a byte of 0x80 or more shifted by 24 as a signed int would
  // reach the sign bit.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr uint32_t fourCC(char a, char b, char c, char d) {
  // The inner uint8_t cast keeps a negative char from sign-extending over the other three bytes.
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string fourCCText(uint32_t code) {
  std::string text = "'";
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>(code >> (8 * i));
    // One unprintable byte switches the whole code to hex: 0x31545844 reads 'DXT1', while 0x74 has
    // zero bytes and comes out as 0x74.
    if (c < 32 || c > 126) return hex(code);
    text += c;
  }
  return text + "'";
}

// How a file texel becomes a loader texel: each output byte is taken from a
// byte of the file texel, or is 255 (kOpaque) where the file has no such channel.
constexpr int kOpaque = -1;
// Only the first outputBytes entries of source are used, and each must be kOpaque or less than
// fileBytes, since convertLevel indexes the file texel with it unchecked.
struct TexelLayout {
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  uint32_t fileBytes = 0;
  uint32_t outputBytes = 0;
  int source[4] = {kOpaque, kOpaque, kOpaque, kOpaque};
};

// The byte a mask selects, or -1 when it is not one whole byte of the texel.
int byteOfMask(uint32_t mask, uint32_t texelBytes) {
  // With 4 bytes, 0xFF0000 gives 2. A zero mask, a 5-bit mask, or 0xFF000000 in a 3-byte texel
  // matches nothing.
  for (uint32_t b = 0; b < texelBytes; ++b)
    if (mask == 0xFFu << (8 * b)) return static_cast<int>(b);
  return -1;
}

DecodeOutcome rgbLayout(const uint8_t* pf, TexelLayout& layout) {
  uint32_t flags = readU32(pf + 4), bits = readU32(pf + 12);
  if (bits != 24 && bits != 32)
    return DecodeOutcome::failure("unsupported DDS RGB bit count " + std::to_string(bits));
  uint32_t bytes = bits / 8;
  int r = byteOfMask(readU32(pf + 16), bytes), g = byteOfMask(readU32(pf + 20), bytes),
      b = byteOfMask(readU32(pf + 24), bytes);
  // The alpha mask counts only when the flags announce alpha; without the flag, or with a zero
  // mask, the output is opaque.
  uint32_t alphaMask = (flags & kPfAlphaPixels) ? readU32(pf + 28) : 0;
  int a = alphaMask ? byteOfMask(alphaMask, bytes) : kOpaque;
  bool distinct = r != g && r != b && g != b && (a == kOpaque || (a != r && a != g && a != b));
  // kOpaque and byteOfMask's failure value are both -1, so alphaMask has to be tested as well to
  // tell an absent alpha channel from an unusable mask.
  if (r < 0 || g < 0 || b < 0 || (alphaMask && a < 0) || !distinct)
    return DecodeOutcome::failure("unsupported DDS RGB masks " + hex(readU32(pf + 16)) + " " + hex(readU32(pf + 20)) +
                                  " " + hex(readU32(pf + 24)) + " " + hex(alphaMask));
  // A 24-bit file with masks 0xFF0000, 0xFF00 and 0xFF gets the sources {2, 1, 0, kOpaque}, so
  // file bytes 10 20 30 become 30 20 10 255.
  layout = {DXGI_FORMAT_R8G8B8A8_UNORM, bytes, 4, {r, g, b, a}};
  return DecodeOutcome::success();
}

DecodeOutcome legacyLayout(const uint8_t* pf, TexelLayout& layout) {
  uint32_t flags = readU32(pf + 4), bits = readU32(pf + 12);
  uint32_t rMask = readU32(pf + 16), aMask = readU32(pf + 28);
  // The kind flags are tested in a fixed order, so a file that sets several is judged by the first
  // match alone and does not fall through to the next kind.
  if (flags & kPfRgb) return rgbLayout(pf, layout);
  if (flags & kPfLuminance) {
    if (bits == 8 && rMask == 0xFF && !(flags & kPfAlphaPixels)) {
      layout = {DXGI_FORMAT_R8G8B8A8_UNORM, 1, 4, {0, 0, 0, kOpaque}};
      return DecodeOutcome::success();
    }
    if (bits == 16 && rMask == 0xFF && (flags & kPfAlphaPixels) && aMask == 0xFF00) {
      // The luminance byte is repeated into red, green and blue: file bytes 80 200 become 80 80 80
      // 200.
      layout = {DXGI_FORMAT_R8G8B8A8_UNORM, 2, 4, {0, 0, 0, 1}};
      return DecodeOutcome::success();
    }
    return DecodeOutcome::failure("unsupported DDS luminance layout (" + std::to_string(bits) + " bits, masks " +
                                  hex(rMask) + " " + hex(aMask) + ")");
  }
  if (flags & kPfAlpha) {
    if (bits == 8 && aMask == 0xFF) {
      layout = {DXGI_FORMAT_A8_UNORM, 1, 1, {0, kOpaque, kOpaque, kOpaque}};
      return DecodeOutcome::success();
    }
    return DecodeOutcome::failure("unsupported DDS alpha layout (" + std::to_string(bits) + " bits, mask " +
                                  hex(aMask) + ")");
  }
  return DecodeOutcome::failure("unsupported DDS pixel format (flags " + hex(flags) + ")");
}

DecodeOutcome dx10Layout(const uint8_t* dx10, TexelLayout& layout) {
  uint32_t format = readU32(dx10), dimension = readU32(dx10 + 4), misc = readU32(dx10 + 8),
           arraySize = readU32(dx10 + 12);
  if (dimension != kDx10Texture2D)
    return DecodeOutcome::failure("DDS resource dimension " + std::to_string(dimension) + " is not a 2-D texture");
  if (misc & kDx10MiscTextureCube) return DecodeOutcome::failure("DDS cube maps are not supported");
  if (arraySize != 1)
    return DecodeOutcome::failure("DDS texture arrays are not supported (array size " + std::to_string(arraySize) + ")");
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      layout = {DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, {0, 1, 2, 3}};
      return DecodeOutcome::success();
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      // Blue-first texels are reordered here so that callers see a single four-byte format: file
      // bytes 10 20 30 40 become 30 20 10 40.
      layout = {DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, {2, 1, 0, 3}};
      return DecodeOutcome::success();
    case DXGI_FORMAT_A8_UNORM:
      layout = {DXGI_FORMAT_A8_UNORM, 1, 1, {0, kOpaque, kOpaque, kOpaque}};
      return DecodeOutcome::success();
    case DXGI_FORMAT_R8_UNORM:
      layout = {DXGI_FORMAT_R8_UNORM, 1, 1, {0, kOpaque, kOpaque, kOpaque}};
      return DecodeOutcome::success();
    default:
      return DecodeOutcome::failure("unsupported DDS DXGI format " + std::to_string(format));
  }
}

// The caller sets the level's width and height first and guarantees that file holds width * height
// * fileBytes bytes; nothing is bounds-checked here.
void convertLevel(const uint8_t* file, const TexelLayout& layout, MipLevel& level) {
  size_t texels = size_t(level.width) * level.height;
  level.texels.resize(texels * layout.outputBytes);
  uint8_t* out = level.texels.data();
  // When file and output texels are byte for byte the same, the level is copied in one go.
  // One-byte formats need only source[0] to match, as their other entries are kOpaque and unused.
  if (layout.outputBytes == layout.fileBytes && layout.source[0] == 0 &&
      (layout.outputBytes == 1 || (layout.source[1] == 1 && layout.source[2] == 2 && layout.source[3] == 3))) {
    std::memcpy(out, file, level.texels.size());
    return;
  }
  for (size_t i = 0; i < texels; ++i, file += layout.fileBytes, out += layout.outputBytes)
    for (uint32_t c = 0; c < layout.outputBytes; ++c)
      out[c] = layout.source[c] == kOpaque ? 255 : file[layout.source[c]];
}

}  // namespace

bool looksLikeDds(const uint8_t* bytes, size_t size) { return size >= 4 && readU32(bytes) == fourCC('D', 'D', 'S', ' '); }

DecodeOutcome decodeDds(const uint8_t* bytes, size_t size, DecodedImage& image) {
  if (!looksLikeDds(bytes, size)) return DecodeOutcome::failure("not a DDS file");
  // This check covers the fixed-offset reads below; only the DX10 header needs a further one.
  if (size < kHeaderEnd) return DecodeOutcome::failure("truncated DDS header");
  const uint8_t* header = bytes + 4;
  if (readU32(header) != kHeaderSize) return DecodeOutcome::failure("DDS header size is not 124");
  const uint8_t* pf = header + 72;
  if (readU32(pf) != kPixelFormatSize) return DecodeOutcome::failure("DDS pixel format size is not 32");

  uint32_t flags = readU32(header + 4), height = readU32(header + 8), width = readU32(header + 12),
           depth = readU32(header + 20), mipCount = readU32(header + 24), caps2 = readU32(header + 108);
  // The product is taken in 64 bits so that large sides cannot wrap around and slip under the
  // texel limit.
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide ||
      uint64_t(width) * height > kMaxImageTexels)
    return DecodeOutcome::failure("DDS size " + std::to_string(width) + " x " + std::to_string(height) +
                                  " is empty or exceeds the loader's limits");
  if (caps2 & kCaps2Cubemap) return DecodeOutcome::failure("DDS cube maps are not supported");
  // The depth field counts only when its flag is set, and a flagged depth of 1 still passes as a
  // 2-D texture.
  if ((caps2 & kCaps2Volume) || ((flags & kFlagDepth) && depth > 1))
    return DecodeOutcome::failure("DDS volume textures are not supported");
  if (mipCount == 0) mipCount = 1;  // many writers leave the count 0 for a single level
  const uint32_t fullChain = uint32_t(gpu::Image::fullMipCount(int(width), int(height)));
  // mipCount comes from the file and sets both the number of levels allocated and the loop lengths
  // below, so it is capped first.
  if (mipCount > fullChain)
    return DecodeOutcome::failure("DDS mip count " + std::to_string(mipCount) + " exceeds the full chain of " +
                                  std::to_string(fullChain));

  TexelLayout layout;
  size_t dataStart = kHeaderEnd;
  uint32_t pfFlags = readU32(pf + 4);
  // The fourCC flag takes precedence over the RGB, luminance and alpha flags, whose masks are then
  // ignored.
  if (pfFlags & kPfFourCC) {
    uint32_t code = readU32(pf + 8);
    if (code != fourCC('D', 'X', '1', '0'))
      return DecodeOutcome::failure("unsupported DDS fourCC " + fourCCText(code) + " (compressed formats are not read)");
    if (size < kDx10HeaderEnd) return DecodeOutcome::failure("truncated DDS DX10 header");
    DecodeOutcome outcome = dx10Layout(bytes + kHeaderEnd, layout);
    if (!outcome.ok) return outcome;
    dataStart = kDx10HeaderEnd;
  } else {
    DecodeOutcome outcome = legacyLayout(pf, layout);
    if (!outcome.ok) return outcome;
  }

  // Every level must lie inside the file before anything is copied.
  uint64_t needed = 0;
  for (uint32_t i = 0; i < mipCount; ++i) {
    // A side that shifts down to 0 counts as 1. For 8 x 2 with three levels of 4-byte texels, the
    // levels are 8 x 2, 4 x 1 and 2 x 1, needing 64 + 16 + 8 = 88 bytes.
    uint64_t w = width >> i ? width >> i : 1, h = height >> i ? height >> i : 1;
    needed += w * h * layout.fileBytes;
  }
  // This cannot wrap below zero: size was checked against 128, and against 148 on the path that
  // moves dataStart there.
  uint64_t available = size - dataStart;
  if (needed > available)
    return DecodeOutcome::failure("truncated DDS texel data (" + std::to_string(needed) + " bytes needed, " +
                                  std::to_string(available) + " present)");

  image.format = layout.format;
  image.bytesPerTexel = layout.outputBytes;
  image.levels.assign(mipCount, MipLevel{});
  const uint8_t* file = bytes + dataStart;
  for (uint32_t i = 0; i < mipCount; ++i) {
    MipLevel& level = image.levels[i];
    level.width = width >> i ? width >> i : 1;
    level.height = height >> i ? height >> i : 1;
    convertLevel(file, layout, level);
    // Levels lie one after another, largest first, without row padding. The step uses fileBytes,
    // not outputBytes, as the two differ for 24-bit and luminance files, and it must match the sum
    // behind needed.
    file += size_t(level.width) * level.height * layout.fileBytes;
  }
  return DecodeOutcome::success();
}

}  // namespace d3dx
