// Texel formats of the software GPU: one table of format facts, indexed by format.
// The Direct3D layer maps DXGI_FORMAT values onto these; the CUDA layer maps
// channel descriptors onto these.
#pragma once

#include <cstdint>

namespace gpu {

enum class TexelFormat : uint8_t {
  Unknown = 0,
  RGBA32Float,     // four 32-bit floats
  RG32Float,       // two 32-bit floats
  R32Float,        // one 32-bit float
  RGBA8Unorm,      // four 8-bit unsigned normalized, R first in memory
  RGBA8UnormSrgb,  // as RGBA8Unorm; stored bytes are sRGB-encoded
  BGRA8Unorm,      // four 8-bit unsigned normalized, B first in memory
  R8Unorm,         // one 8-bit unsigned normalized channel (red)
  A8Unorm,         // one 8-bit unsigned normalized channel (alpha)
  D24UnormS8Uint,  // 24-bit depth (low bits) and 8-bit stencil (high byte)
  D32Float,        // 32-bit float depth
  Count
};

struct FormatInfo {
  const char* name;
  uint8_t bytesPerTexel;
  uint8_t channels;
  bool isDepth;
  // Converts one texel to RGBA floats; missing channels read as 0 (alpha as 1).
  void (*decode)(const uint8_t* texel, float rgba[4]);
  // Converts RGBA floats to one texel: unorm formats clamp to [0, 1] and round to nearest.
  void (*encode)(const float rgba[4], uint8_t* texel);
};

const FormatInfo& formatInfo(TexelFormat format);

}  // namespace gpu
