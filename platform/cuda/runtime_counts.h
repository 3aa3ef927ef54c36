// What the runtime holds at the moment, for tests that check teardown leaves
// nothing registered or allocated.  Internal to the platform layer and its tests.
#pragma once

#include <cstddef>

namespace cuda {

struct RuntimeCounts {
  int modules = 0;
  int kernels = 0;             // registered host entries
  int textureReferences = 0;
  int surfaceReferences = 0;
  int arrays = 0;              // CUDA arrays, mapped aliases included
  int deviceAllocations = 0;   // linear and pitched memory
  size_t deviceBytes = 0;
  int graphicsResources = 0;   // registered Direct3D resources
  int mappedResources = 0;
  int rejectedRegistrations = 0;  // registration calls that were ignored (bad image, unknown name)
};

RuntimeCounts runtimeCounts();

}  // namespace cuda
