// CudaArray2D: a CUDA array of float4 texels, read by kernels through a texture
// reference and written through the surface reference; created full of
// pseudo-random values from the C library's rand().
#pragma once

#include <cstdint>

#include <cuda_runtime.h>

#include "foundation/vec2i.h"

class CudaArray2D {
 public:
  CudaArray2D() = default;
  CudaArray2D(const CudaArray2D&) = delete;
  CudaArray2D& operator=(const CudaArray2D&) = delete;

  // Allocates size.x x size.y texels and fills their 4 x count floats, in order,
  // with (rand() mod 1000) / 2000.
  void create(Vec2i size);
  // Frees the array if there is one; safe twice.
  void release();

  cudaArray* array = nullptr;
  cudaChannelFormatDesc descriptor = {0, 0, 0, 0, cudaChannelFormatKindNone};
  int32_t width = 0;
  int32_t height = 0;
};
