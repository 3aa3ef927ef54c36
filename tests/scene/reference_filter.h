// Plain implementations of what the two compute paths and the display compute,
// written from the math rather than from the layer's code: the filter step and
// the texture unit's bilinear fetch with 8-bit fractional weights.
#pragma once

#include "program_environment.h"

// steps applications of the filter: each texel becomes 0.9998 x the average of
// texels (x-1, y-1), (x, y-1), (x-1, y), (x, y), indices wrapping at the edges.
Picture referenceFilter(const Picture& start, int steps);

// Bilinear fetch at normalized (u, v): xb = u W - 0.5, i = floor(xb), the
// fraction held with 8 bits (rounded to nearest 1/256); wrap or clamp addressing.
enum class Addressing { Wrap, Clamp };
void referenceSample(const Picture& picture, float u, float v, Addressing addressing, float rgba[4]);

// The largest absolute difference between two pictures of the same size, over
// every channel; infinity when their sizes differ.
float largestDifference(const Picture& a, const Picture& b);
