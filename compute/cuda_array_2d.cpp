#include "compute/cuda_array_2d.h"

#include <cstdlib>

void CudaArray2D::create(Vec2i size) {
  width = size.x;
  height = size.y;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  float* staging = static_cast<float*>(std::malloc(count * sizeof(float)));
  if (staging == nullptr) return;
  // rand() is never seeded: every run starts from the library's default state, and
  // arrays created one after another continue the same sequence.
  for (size_t i = 0; i < count; ++i) staging[i] = static_cast<float>(std::rand() % 1000) / 2000.0f;
  descriptor = cudaCreateChannelDesc(32, 32, 32, 32, cudaChannelFormatKindFloat);
  cudaMallocArray(&array, &descriptor, static_cast<size_t>(width), static_cast<size_t>(height),
                  cudaArraySurfaceLoadStore);
  cudaMemcpyToArray(array, 0, 0, staging, count * sizeof(float), cudaMemcpyHostToDevice);
  std::free(staging);
}

void CudaArray2D::release() {
  if (array != nullptr) {
    cudaFreeArray(array);
    array = nullptr;
  }
}
