// What texture and surface references point at once registered: the runtime's
// record of their current binding, read by the kernels' tex2D and surf2Dwrite.
// Internal to the platform layer; reached by the program only through the
// device-side header's detail (include/detail/cuda_device_fetch_store.h), which
// inlines the common fetch into the kernels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "../gpu/core/texture_unit.h"
#include "../gpu/core/texture_lanes.h"
#include "../gpu/core/texture_unit_fast.h"

struct cudaArray;

namespace cuda {

struct TextureFetch {
  bool bound = false;
  // Normalized coordinates, linear filtering, wrap in x and y on one RGBA32Float
  // level: the fetch the kernels make, done inline.
  bool linearWrapFloat4 = false;
  gpu::fast::LinearWrapLevel level;
  gpu::ImageView view;
  gpu::SamplerDesc sampler;
  // The same fetch for a group of threads at once (compiled lane-group kernels).
  gpu::LaneFetch lanes;
  // What the reference is bound to, so freeing that memory can unbind it.
  const cudaArray* array = nullptr;
  const void* linearMemory = nullptr;
  std::unique_ptr<gpu::Image> borrowedImage;  // the view over pitched linear memory
};

// Lane-group kernels read the first four fields at 0, 1, 2 and 3 pointer sizes
// (cuda_lane_group.h).
struct SurfaceStore {
  uint8_t* texels = nullptr;  // null: unbound
  size_t rowPitch = 0;
  size_t rowBytes = 0;
  int height = 0;
  const cudaArray* array = nullptr;
};
static_assert(offsetof(SurfaceStore, rowPitch) == sizeof(void*) && offsetof(SurfaceStore, rowBytes) == 2 * sizeof(void*) &&
              offsetof(SurfaceStore, height) == 3 * sizeof(void*));

struct Texel {
  float rgba[4];
};

// Every fetch that is not the inline case; an unbound reference reads zero.  Pure:
// it only reads memory, so a kernel's loop may keep its values in registers.
__attribute__((pure)) Texel fetchTexture2D(const TextureFetch* fetch, float u, float v);

// A surface access a kernel may not make (unbound, or out of range in trap mode):
// the launch then reports cudaErrorLaunchFailure.  Kernels count these in a
// per-thread counter (a plain store, which does not disturb the kernel's loop);
// the block entry reports them once its blocks are done.
void reportDeviceFault();

}  // namespace cuda
