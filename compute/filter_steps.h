// The CUDA path's filter iteration: kernel_writetosurface reads one array
// through texture slot 0 (t0) and writes the other through the output surface.
#pragma once

#include <cstdint>

#include <cuda_runtime.h>

#include "compute/cuda_array_2d.h"

// One step from source into destination over width x height texels: binds t0
// and the surface, then launches.  Returns the launch's result.
cudaError_t runFilterStep(const CudaArray2D& source, const CudaArray2D& destination, int32_t width,
                          int32_t height);

// pairs x two steps, a into b and b back into a, so the result is in a.
void runFilterStepPairs(const CudaArray2D& a, const CudaArray2D& b, int32_t pairs, int32_t width,
                        int32_t height);
