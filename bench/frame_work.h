// One frame's work as the benchmark's hand-written reference does it: its sizes,
// the filter step and the display resample as formulas, and the seed values.
#pragma once

#include <cstddef>

namespace bench {

constexpr int kStateSize = 512;  // the filter state: kStateSize^2 float4 texels, wrapping
constexpr int kSteps = 200;      // filter steps a frame
constexpr int kDisplayWidth = 1280, kDisplayHeight = 720;  // the display copy's float4 texels

// What a state starts from: values like the program's CUDA arrays, in [0, 0.5), or
// values below the smallest normal float, which 200 steps keep subnormal.
enum class Seed { kNormal, kSubnormal };

// Element i (texel i / 4, channel i % 4) of a seeded state; the same for every
// caller, so the hand-written loops, the plain check and the program's own
// resources can start alike.
float seedValue(Seed seed, size_t element);

// A texel-space coordinate split as the texture unit does: fixed point with 8
// fractional bits, rounded to nearest; index = floor, weight = fraction / 256.
void splitCoordinate(float texelCoordinate, int& index, float& weight);

// The display copy samples the state at (x / kDisplayWidth, y / kDisplayHeight):
// texel-space coordinates along each axis.
inline float displayTexelX(int x) { return float(x) / float(kDisplayWidth) * float(kStateSize) - 0.5f; }
inline float displayTexelY(int y) { return float(y) / float(kDisplayHeight) * float(kStateSize) - 0.5f; }

}  // namespace bench
