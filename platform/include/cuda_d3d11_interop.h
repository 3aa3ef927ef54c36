// Interoperability of the runtime with Direct3D 11: the device that CUDA works
// beside, and registration of Direct3D resources for mapping.
#pragma once

#include <d3d11.h>

#include "cuda_runtime_api.h"

extern "C" {

// Binds the runtime to the CUDA device that drives this Direct3D device (-1: any).
cudaError_t cudaD3D11SetDirect3DDevice(ID3D11Device* device, int cudaDevice = -1);
cudaError_t cudaGraphicsD3D11RegisterResource(struct cudaGraphicsResource** resource, ID3D11Resource* d3dResource,
                                              unsigned int flags);

}  // extern "C"
