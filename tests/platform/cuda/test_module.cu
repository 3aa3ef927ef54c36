// Device code of the runtime tests' module.
#include <cuda_runtime.h>

#include "test_module.h"

texture<float4, 2, cudaReadModeElementType> testTexture;
texture<float, 2, cudaReadModeElementType> testScalarTexture;
surface<void, 2> testSurface;

__global__ void fetch_at(const float* coords, float4* out, int n) {
  int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i >= n) return;
  out[i] = tex2D(testTexture, coords[2 * i], coords[2 * i + 1]);
}

__global__ void fetch_scalar_at(const float* coords, float* out, int n) {
  int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i >= n) return;
  out[i] = tex2D(testScalarTexture, coords[2 * i], coords[2 * i + 1]);
}

__global__ void record_coordinates(unsigned int* out, unsigned int* hits) {
  unsigned int block = blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * blockIdx.z);
  unsigned int thread = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
  unsigned int id = block * blockDim.x * blockDim.y * blockDim.z + thread;
  out[id] = (block << 16) | thread;
  __atomic_fetch_add(&hits[id], 1u, __ATOMIC_RELAXED);
}

__global__ void write_surface(int x, int y, int mode) {
  surf2Dwrite(make_float4(1, 2, 3, 4), testSurface, x, y, (cudaSurfaceBoundaryMode)mode);
}
