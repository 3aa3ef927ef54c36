// What the CPU offers the pipeline's row code, looked up once.  Internal to
// platform/gpu.
#pragma once

namespace gpu::pipeline {

bool cpuHasAvx2();
// AVX-512 F, VL, BW and DQ, and a build that holds the AVX-512 row code (64-bit only).
bool cpuHasAvx512();

}  // namespace gpu::pipeline
