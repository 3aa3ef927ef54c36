// Launching the module's kernels: 32 x 32 blocks over a grid rounded up to cover
// width x height, arguments placed at natural alignment in the parameter block.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cuda_runtime.h>

struct LaunchGeometry {
  dim3 grid;
  dim3 block;
};

// Block (32, 32, 1); grid ((width + 31) / 32, (height + 31) / 32, 1) in unsigned 32-bit.
LaunchGeometry launchGeometry(uint32_t width, uint32_t height);

// Parameter offsets, from the sizes of the parameter types: a 64-bit build places
// kernel_copy's arguments at 0, 8, 12, 16 (24 bytes), a 32-bit build at 0, 4, 8, 12.
namespace kernel_copy_parameters {
constexpr size_t alignUp(size_t offset, size_t alignment) { return (offset + alignment - 1) / alignment * alignment; }
constexpr size_t surface = 0;
constexpr size_t width = alignUp(surface + sizeof(unsigned char*), alignof(int32_t));
constexpr size_t height = width + sizeof(int32_t);
constexpr size_t pitch = alignUp(height + sizeof(int32_t), alignof(size_t));
constexpr size_t total = pitch + sizeof(size_t);
}  // namespace kernel_copy_parameters

namespace kernel_writetosurface_parameters {
constexpr size_t width = 0;
constexpr size_t height = width + sizeof(int32_t);
constexpr size_t total = height + sizeof(int32_t);
}  // namespace kernel_writetosurface_parameters

// Each returns the first nonzero result of configuration or argument placement
// (nothing is launched then), else the launch's result.
cudaError_t launchKernelCopy(void* devicePointer, int32_t width, int32_t height, size_t pitch);
cudaError_t launchWriteToSurface(int32_t width, int32_t height);
