// Built only when the tree has no Direct3D layer: every Direct3D device is then
// foreign to the runtime, and the calls say so.
#include <cuda_d3d11_interop.h>

#include "runtime_state.h"

extern "C" {

cudaError_t cudaD3D11SetDirect3DDevice(ID3D11Device* device, int cudaDevice) {
  return cuda::setLastError(device ? cudaErrorNoDevice : cudaErrorInvalidValue);
}

cudaError_t cudaGraphicsD3D11RegisterResource(cudaGraphicsResource** resource, ID3D11Resource* d3dResource,
                                              unsigned int flags) {
  return cuda::setLastError(resource && d3dResource ? cudaErrorInvalidResourceHandle : cudaErrorInvalidValue);
}

}  // extern "C"
