/*
 * Moves texels from pitched CUDA memory into a Direct3D texture without a trip through host
 * memory. create makes the texture, registers it and allocates the buffer; copyToTexture maps,
 * copies and unmaps; release undoes create.
 */
#include "compute/interop/cuda_shared_texture.h"

#include <ostream>

#include <cuda_d3d11_interop.h>

#include "foundation/log_stream.h"

namespace {
constexpr size_t kTexelBytes = 16;  // four 32-bit floats
}

void CudaSharedTexture::create(Vec2i size) {
  width = size.x;
  height = size.y;
  renderTexture.create(width, height, DXGI_FORMAT_R32G32B32A32_FLOAT, nullptr, 1, 0);
  resource = nullptr;
  cudaGraphicsD3D11RegisterResource(&resource, renderTexture.texture, cudaGraphicsRegisterFlagsNone);
  cudaError_t error = cudaGetLastError();
  logStream << std::endl << "cdx: " << static_cast<int32_t>(error) << cudaGetErrorString(error);
  logStream << std::endl << "resource: " << static_cast<const void*>(resource);
  // The runtime chooses the pitch, which may exceed width x 16 bytes, so rows must be stepped by
  // it.
  cudaMallocPitch(&devicePointer, &pitch, static_cast<size_t>(width) * kTexelBytes, static_cast<size_t>(height));
  logStream << std::endl << "cdx: " << static_cast<int32_t>(cudaGetLastError());
  mappedArray = nullptr;
}

void CudaSharedTexture::copyToTexture() {
  // The array may be used just between map and unmap.
  cudaGraphicsMapResources(1, &resource, 0);
  cudaGraphicsSubResourceGetMappedArray(&mappedArray, resource, 0, 0);
  cudaMemcpy2DToArray(mappedArray, 0, 0, devicePointer, pitch, static_cast<size_t>(width) * kTexelBytes,
                      static_cast<size_t>(height), cudaMemcpyDeviceToDevice);
  cudaGraphicsUnmapResources(1, &resource, 0);
}

void CudaSharedTexture::release() {
  // Unregistered before the texture itself goes; the null checks permit a second call.
  if (resource != nullptr) {
    cudaGraphicsUnregisterResource(resource);
    resource = nullptr;
  }
  if (devicePointer != nullptr) {
    cudaFree(devicePointer);
    devicePointer = nullptr;
  }
  renderTexture.release();
}
