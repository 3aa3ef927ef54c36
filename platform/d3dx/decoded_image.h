// The loader's in-memory image: what a decoder produces and what becomes the
// texture's initial data. Layer-internal.
#pragma once

#include <dxgiformat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace d3dx {

// Largest side and texel count the loader accepts (the device's own side limit,
// and 256 MiB of 8-bit RGBA).
constexpr uint32_t kMaxImageSide = 16384;
constexpr uint64_t kMaxImageTexels = uint64_t(1) << 26;

struct MipLevel {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> texels;  // rows top to bottom, tightly packed
};

struct DecodedImage {
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  uint32_t bytesPerTexel = 0;
  std::vector<MipLevel> levels;  // level 0 first
};

// Either an image or the reason there is none.
struct DecodeOutcome {
  bool ok = false;
  std::string error;  // set when !ok: what was wrong, for the diagnostic line

  static DecodeOutcome success() { return {true, {}}; }
  static DecodeOutcome failure(std::string why) { return {false, std::move(why)}; }
};

}  // namespace d3dx
