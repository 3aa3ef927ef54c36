// CudaSharedTexture: a Direct3D render texture registered with CUDA, and a
// pitched float4 buffer of the same size that kernels write; copyToTexture moves
// the buffer into the texture through a mapping, without passing through the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cuda_runtime.h>

#include "foundation/vec2i.h"
#include "render/render_texture.h"

class CudaSharedTexture {
 public:
  CudaSharedTexture() = default;
  CudaSharedTexture(const CudaSharedTexture&) = delete;
  CudaSharedTexture& operator=(const CudaSharedTexture&) = delete;

  // Creates the texture, registers it and allocates the buffer; logs "cdx: ",
  // "resource: " and "cdx: ".
  void create(Vec2i size);
  // The texture receives the buffer's current contents (width x 16 bytes per row).
  void copyToTexture();
  // Unregisters, frees and releases everything; safe on an empty object and twice.
  void release();

  int32_t width = 0;
  int32_t height = 0;
  RenderTexture renderTexture;
  cudaGraphicsResource* resource = nullptr;
  void* devicePointer = nullptr;
  cudaArray* mappedArray = nullptr;
  size_t pitch = 0;
};
