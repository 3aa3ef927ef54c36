// The one table of texel-format facts: size, channel count and the conversion
// between stored texels and RGBA floats.
#include "gpu/core/format.h"

#include <cmath>
#include <cstring>

namespace gpu {
namespace {

// Unorm encoding clamps to [0, 1] (NaN reads as 0) and rounds to nearest.
inline uint32_t encodeUnorm(float value, uint32_t maxValue) {
  // Negated because every comparison with NaN is false, so NaN leaves here and never reaches the
  // integer cast, which is undefined for it.
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return maxValue;
  // The added half turns the cast's truncation into rounding: 0.5 with maxValue 255 gives 127.5 +
  // 0.5 = 128.
  return static_cast<uint32_t>(value * static_cast<float>(maxValue) + 0.5f);
}

inline float decodeUnorm8(uint8_t value) { return static_cast<float>(value) * (1.0f / 255.0f); }

// Linear segment near black, power curve above it: an encoded 0.5 becomes about 0.214.
inline float srgbToLinear(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Inverse of srgbToLinear. The clamps come first, so NaN and negative input give 0 and pow never
// sees a negative base.
inline float linearToSrgb(float c) {
  if (!(c > 0.0f)) return 0.0f;
  if (c >= 1.0f) return 1.0f;
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// The float formats copy bits without clamping, so values outside [0, 1] and NaN survive. memcpy
// also lets the texel pointer be unaligned.
void decodeRGBA32Float(const uint8_t* t, float rgba[4]) { std::memcpy(rgba, t, 16); }
void encodeRGBA32Float(const float rgba[4], uint8_t* t) { std::memcpy(t, rgba, 16); }

void decodeRG32Float(const uint8_t* t, float rgba[4]) {
  std::memcpy(rgba, t, 8);
  rgba[2] = 0.0f;
  rgba[3] = 1.0f;
}
void encodeRG32Float(const float rgba[4], uint8_t* t) { std::memcpy(t, rgba, 8); }

// This pair also serves D32Float in the table, so depth arrives in red.
void decodeR32Float(const uint8_t* t, float rgba[4]) {
  std::memcpy(rgba, t, 4);
  rgba[1] = 0.0f;
  rgba[2] = 0.0f;
  rgba[3] = 1.0f;
}
void encodeR32Float(const float rgba[4], uint8_t* t) { std::memcpy(t, rgba, 4); }

void decodeRGBA8Unorm(const uint8_t* t, float rgba[4]) {
  for (int c = 0; c < 4; ++c) rgba[c] = decodeUnorm8(t[c]);
}
void encodeRGBA8Unorm(const float rgba[4], uint8_t* t) {
  for (int c = 0; c < 4; ++c) t[c] = static_cast<uint8_t>(encodeUnorm(rgba[c], 255));
}

// sRGB applies to the colour channels only; alpha is stored linearly.
void decodeRGBA8UnormSrgb(const uint8_t* t, float rgba[4]) {
  for (int c = 0; c < 3; ++c) rgba[c] = srgbToLinear(decodeUnorm8(t[c]));
  rgba[3] = decodeUnorm8(t[3]);
}
void encodeRGBA8UnormSrgb(const float rgba[4], uint8_t* t) {
  // The curve is applied before quantizing, so the 256 codes are spaced along the encoded scale:
  // linear 0.5 is stored as 188, where the plain unorm format stores 128.
  for (int c = 0; c < 3; ++c) t[c] = static_cast<uint8_t>(encodeUnorm(linearToSrgb(rgba[c]), 255));
  t[3] = static_cast<uint8_t>(encodeUnorm(rgba[3], 255));
}

void decodeBGRA8Unorm(const uint8_t* t, float rgba[4]) {
  // Byte 0 holds blue and byte 2 red, so the two trade places on the way to RGBA order; the
  // encoder mirrors this.
  rgba[0] = decodeUnorm8(t[2]);
  rgba[1] = decodeUnorm8(t[1]);
  rgba[2] = decodeUnorm8(t[0]);
  rgba[3] = decodeUnorm8(t[3]);
}
void encodeBGRA8Unorm(const float rgba[4], uint8_t* t) {
  t[0] = static_cast<uint8_t>(encodeUnorm(rgba[2], 255));
  t[1] = static_cast<uint8_t>(encodeUnorm(rgba[1], 255));
  t[2] = static_cast<uint8_t>(encodeUnorm(rgba[0], 255));
  t[3] = static_cast<uint8_t>(encodeUnorm(rgba[3], 255));
}

void decodeR8Unorm(const uint8_t* t, float rgba[4]) {
  rgba[0] = decodeUnorm8(t[0]);
  rgba[1] = 0.0f;
  rgba[2] = 0.0f;
  rgba[3] = 1.0f;
}
void encodeR8Unorm(const float rgba[4], uint8_t* t) { t[0] = static_cast<uint8_t>(encodeUnorm(rgba[0], 255)); }

void decodeA8Unorm(const uint8_t* t, float rgba[4]) {
  rgba[0] = 0.0f;
  rgba[1] = 0.0f;
  rgba[2] = 0.0f;
  rgba[3] = decodeUnorm8(t[0]);
}
void encodeA8Unorm(const float rgba[4], uint8_t* t) { t[0] = static_cast<uint8_t>(encodeUnorm(rgba[3], 255)); }

// Depth in red (24-bit unorm in the low bits), stencil in green as its integer value.
void decodeD24UnormS8Uint(const uint8_t* t, float rgba[4]) {
  // The shifts and masks work on the texel as one 32-bit word, copied out because the pointer may
  // be unaligned.
  uint32_t packed;
  std::memcpy(&packed, t, 4);
  rgba[0] = static_cast<float>(static_cast<double>(packed & 0xFFFFFFu) / 16777215.0);
  rgba[1] = static_cast<float>(packed >> 24);
  rgba[2] = 0.0f;
  rgba[3] = 1.0f;
}
void encodeD24UnormS8Uint(const float rgba[4], uint8_t* t) {
  uint32_t depth;
  float d = rgba[0];
  // Depth is scaled in double because a float above 2^23 has no bits left for the added half. For
  // example, 0.5 gives 8388607.5 + 0.5 = 0x800000. Negative and NaN depths store 0.
  if (!(d > 0.0f)) depth = 0;
  else if (d >= 1.0f) depth = 0xFFFFFFu;
  else depth = static_cast<uint32_t>(static_cast<double>(d) * 16777215.0 + 0.5);
  float s = rgba[1];
  // Stencil is a whole number carried in a float, not a fraction of 255: 2.6 stores 3. The clamp
  // keeps it within the eight bits it is shifted into.
  uint32_t stencil = !(s > 0.0f) ? 0u : s >= 255.0f ? 255u : static_cast<uint32_t>(s + 0.5f);
  uint32_t packed = depth | (stencil << 24);
  std::memcpy(t, &packed, 4);
}

void decodeNothing(const uint8_t*, float rgba[4]) {
  rgba[0] = rgba[1] = rgba[2] = 0.0f;
  rgba[3] = 1.0f;
}
void encodeNothing(const float*, uint8_t*) {}

// Rows must follow the order of the TexelFormat enumerators, because formatInfo indexes by enum
// value. The assertion below checks only the number of rows, so two swapped rows would still
// compile.
const FormatInfo kFormats[] = {
    {"Unknown", 0, 0, false, decodeNothing, encodeNothing},
    {"RGBA32Float", 16, 4, false, decodeRGBA32Float, encodeRGBA32Float},
    {"RG32Float", 8, 2, false, decodeRG32Float, encodeRG32Float},
    {"R32Float", 4, 1, false, decodeR32Float, encodeR32Float},
    {"RGBA8Unorm", 4, 4, false, decodeRGBA8Unorm, encodeRGBA8Unorm},
    {"RGBA8UnormSrgb", 4, 4, false, decodeRGBA8UnormSrgb, encodeRGBA8UnormSrgb},
    {"BGRA8Unorm", 4, 4, false, decodeBGRA8Unorm, encodeBGRA8Unorm},
    {"R8Unorm", 1, 1, false, decodeR8Unorm, encodeR8Unorm},
    {"A8Unorm", 1, 1, false, decodeA8Unorm, encodeA8Unorm},
    {"D24UnormS8Uint", 4, 2, true, decodeD24UnormS8Uint, encodeD24UnormS8Uint},
    {"D32Float", 4, 1, true, decodeR32Float, encodeR32Float},
};
static_assert(sizeof(kFormats) / sizeof(kFormats[0]) == static_cast<size_t>(TexelFormat::Count),
              "one row per texel format");

}  // namespace

// A value outside the enum falls back to row 0, Unknown, so the returned reference is valid for
// any input. The table is static, so the reference can be kept.
const FormatInfo& formatInfo(TexelFormat format) {
  auto index = static_cast<size_t>(format);
  if (index >= static_cast<size_t>(TexelFormat::Count)) index = 0;
  return kFormats[index];
}

}  // namespace gpu
