// A small device module for the runtime's tests: references and kernels compiled
// as C++ against the device-side header, and a helper that launches a kernel the
// way compiled host code does (configure, place each argument, launch).
#pragma once

#include <cstddef>

#include <cuda_runtime.h>

extern texture<float4, 2, cudaReadModeElementType> testTexture;
extern texture<float, 2, cudaReadModeElementType> testScalarTexture;
extern surface<void, 2> testSurface;

// out[i] = tex2D(testTexture, coords[2i], coords[2i + 1]) for i < n.
void fetch_at(const float* coords, float4* out, int n);
void fetch_scalar_at(const float* coords, float* out, int n);
// Records every thread's coordinates: out[linear thread id] = (block, thread) packed.
void record_coordinates(unsigned int* out, unsigned int* hits);
// One float4 (1, 2, 3, 4) at byte column x, row y, with the given boundary mode.
void write_surface(int x, int y, int mode);

// Registers the module above (idempotent) and returns its handle.
void** registerTestModule();
void unregisterTestModule();

template <class... Params, class... Args>
cudaError_t launchKernel(void (*kernel)(Params...), dim3 grid, dim3 block, Args... args) {
  cudaError_t result = cudaConfigureCall(grid, block, 0, 0);
  if (result != cudaSuccess) return result;
  size_t offset = 0;
  auto place = [&](const auto& value) {
    offset = (offset + alignof(decltype(value)) - 1) / alignof(decltype(value)) * alignof(decltype(value));
    cudaError_t r = cudaSetupArgument(&value, sizeof(value), offset);
    offset += sizeof(value);
    if (r != cudaSuccess) result = r;
  };
  (place(static_cast<Params>(args)), ...);
  if (result != cudaSuccess) return result;
  return cudaLaunch(kernel);
}
