/*
 * Runs filter steps on the GPU by binding one array as input and another as output, launching,
 * then swapping their roles.
 */
#include "compute/filter_steps.h"

#include "compute/kernel_launch.h"
#include "compute/texture_binding.h"

cudaError_t runFilterStep(const CudaArray2D& source, const CudaArray2D& destination, int32_t width,
                          int32_t height) {
  // The launch takes just a size, so both bindings must precede it.
  bindTextureToArray(0, source.array, source.descriptor);
  bindOutputSurface(destination.array);
  return launchWriteToSurface(width, height);
}

void runFilterStepPairs(const CudaArray2D& a, const CudaArray2D& b, int32_t pairs, int32_t width,
                        int32_t height) {
  for (int32_t i = 0; i < pairs; ++i) {
    runFilterStep(a, b, width, height);
    runFilterStep(b, a, width, height);
  }
}
