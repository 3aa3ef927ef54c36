// A plane over the 64 lanes of a full block (lanes.h), for interpolation:
// out[8y + x] = (base + a x) + b y, times w[8y + x] when w is given, in floats
// in that order, as the per-lane path takes every plane.  The AVX-512 build
// (two rows a vector, 64-bit build only) is chosen once from the CPU's
// features; the SSE2 one is its twin, and tests compare them with the
// per-lane sum.  Internal to platform/gpu.
#pragma once

#include "gpu/core/lanes.h"
#include "gpu/pipeline/cpu_features.h"

namespace gpu::pipeline {

void planeBlockRows(float base, float a, float b, const float* w, float* out);
void planeBlockRowsSse2(float base, float a, float b, const float* w, float* out);
#ifdef __x86_64__
void planeBlockRowsAvx512(float base, float a, float b, const float* w, float* out);
#endif

}  // namespace gpu::pipeline
