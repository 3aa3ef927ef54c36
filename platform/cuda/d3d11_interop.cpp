// The runtime beside a Direct3D 11 device of the software GPU: binding to the
// device, and registering its textures so CUDA can map their storage.
#include <mutex>

#include <cuda_d3d11_interop.h>

#include "d3d11/interop.h"
#include "runtime_state.h"

using cuda::Runtime;
using cuda::setLastError;

extern "C" {

cudaError_t cudaD3D11SetDirect3DDevice(ID3D11Device* device, int cudaDevice) {
  if (!device) return setLastError(cudaErrorInvalidValue);
  if (cudaDevice != -1 && cudaDevice != 0) return setLastError(cudaErrorInvalidDevice);
  if (!d3d11::isSoftwareDevice(device)) return setLastError(cudaErrorNoDevice);
  Runtime& rt = Runtime::get();
  std::lock_guard<std::mutex> lock(rt.mutex);
  rt.direct3DDevice = device;
  rt.currentDevice = 0;
  return cudaSuccess;
}

// Only 2-D textures can be registered; the registration holds a reference to the
// texture so its storage outlives every mapping.
cudaError_t cudaGraphicsD3D11RegisterResource(cudaGraphicsResource** resource, ID3D11Resource* d3dResource,
                                              unsigned int flags) {
  if (!resource || !d3dResource) return setLastError(cudaErrorInvalidValue);
  const unsigned int known = cudaGraphicsRegisterFlagsReadOnly | cudaGraphicsRegisterFlagsWriteDiscard |
                             cudaGraphicsRegisterFlagsSurfaceLoadStore;
  if (flags & ~known) return setLastError(cudaErrorInvalidValue);
  ID3D11Texture2D* texture = nullptr;
  if (FAILED(d3dResource->QueryInterface(IID_ID3D11Texture2D, reinterpret_cast<void**>(&texture))) || !texture)
    return setLastError(cudaErrorInvalidResourceHandle);
  gpu::Image* image = d3d11::imageOfTexture(texture);
  if (!image) {
    texture->Release();
    return setLastError(cudaErrorInvalidResourceHandle);
  }
  auto* registered = new cudaGraphicsResource;
  registered->texture = texture;  // keeps the reference QueryInterface took
  registered->image = image;
  registered->flags = flags;
  Runtime& rt = Runtime::get();
  std::lock_guard<std::mutex> lock(rt.mutex);
  rt.resources.insert(registered);
  *resource = registered;
  return cudaSuccess;
}

}  // extern "C"
