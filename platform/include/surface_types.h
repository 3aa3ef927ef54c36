// Surface references: the host side of a surface that kernels write to.
#pragma once

#include "driver_types.h"

enum cudaSurfaceBoundaryMode { cudaBoundaryModeZero = 0, cudaBoundaryModeClamp = 1, cudaBoundaryModeTrap = 2 };

namespace cuda {
struct SurfaceStore;  // the runtime's record of what the reference is bound to
}

struct surfaceReference {
  struct cudaChannelFormatDesc channelDesc;
  // Set by the runtime when the reference is registered; kernels write through it.
  cuda::SurfaceStore* store;
};
