// What texture and surface references point at once registered: the runtime's
// record of their current binding, read by the kernels' tex2D and surf2Dwrite.
// Internal to the platform layer; reached by the program only through the
// device-side header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "../gpu/texture_unit.h"
#include "../gpu/texture_unit_fast.h"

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
  // What the reference is bound to, so freeing that memory can unbind it.
  const cudaArray* array = nullptr;
  const void* linearMemory = nullptr;
  std::unique_ptr<gpu::Image> borrowedImage;  // the view over pitched linear memory
};

struct SurfaceStore {
  uint8_t* texels = nullptr;  // null: unbound
  size_t rowPitch = 0;
  size_t rowBytes = 0;
  int height = 0;
  const cudaArray* array = nullptr;
};

// Every fetch that is not the inline case; an unbound reference reads zero.
void fetchTexture2D(const TextureFetch* fetch, float u, float v, float rgba[4]);

// A surface access a kernel may not make (unbound, or out of range in trap mode):
// the launch then reports cudaErrorLaunchFailure.
void reportDeviceFault();

}  // namespace cuda
