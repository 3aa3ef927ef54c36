// The runtime's C interface: device binding, errors, memory, copies, texture and
// surface binding, launch configuration and module registration.  The software
// GPU behind it runs every launch and copy of the default stream to completion
// before the call returns, which keeps the stream's order.
#pragma once

#include <cstddef>

#include "driver_types.h"
#include "surface_types.h"
#include "texture_types.h"
#include "vector_types.h"

extern "C" {

// Device binding and errors.
cudaError_t cudaSetDevice(int device);
cudaError_t cudaGetDevice(int* device);
cudaError_t cudaGetLastError(void);
cudaError_t cudaPeekAtLastError(void);
const char* cudaGetErrorString(cudaError_t error);
cudaError_t cudaDeviceSynchronize(void);

// Memory.  Pitched rows are aligned to 256 bytes.
cudaError_t cudaMallocArray(struct cudaArray** array, const struct cudaChannelFormatDesc* desc, size_t width,
                            size_t height, unsigned int flags);
cudaError_t cudaFreeArray(struct cudaArray* array);
cudaError_t cudaMallocPitch(void** devPtr, size_t* pitch, size_t width, size_t height);
cudaError_t cudaMalloc(void** devPtr, size_t size);
cudaError_t cudaFree(void* devPtr);
cudaError_t cudaGetChannelDesc(struct cudaChannelFormatDesc* desc, const struct cudaArray* array);
struct cudaChannelFormatDesc cudaCreateChannelDesc(int x, int y, int z, int w, enum cudaChannelFormatKind f);

// Copies; all run in the default stream and are complete when they return.
cudaError_t cudaMemcpyToArray(struct cudaArray* dst, size_t wOffset, size_t hOffset, const void* src, size_t count,
                              enum cudaMemcpyKind kind);
cudaError_t cudaMemcpy2D(void* dst, size_t dpitch, const void* src, size_t spitch, size_t width, size_t height,
                         enum cudaMemcpyKind kind);
cudaError_t cudaMemcpy2DToArray(struct cudaArray* dst, size_t wOffset, size_t hOffset, const void* src,
                                size_t spitch, size_t width, size_t height, enum cudaMemcpyKind kind);

// Texture and surface references.
cudaError_t cudaBindTextureToArray(const struct textureReference* texref, const struct cudaArray* array,
                                   const struct cudaChannelFormatDesc* desc);
cudaError_t cudaBindTexture2D(size_t* offset, const struct textureReference* texref, const void* devPtr,
                              const struct cudaChannelFormatDesc* desc, size_t width, size_t height, size_t pitch);
cudaError_t cudaUnbindTexture(const struct textureReference* texref);
cudaError_t cudaBindSurfaceToArray(const struct surfaceReference* surfref, const struct cudaArray* array,
                                   const struct cudaChannelFormatDesc* desc);

// Launch: configure, place the arguments in the parameter block, launch by host entry.
cudaError_t cudaConfigureCall(dim3 gridDim, dim3 blockDim, size_t sharedMem, cudaStream_t stream);
cudaError_t cudaSetupArgument(const void* arg, size_t size, size_t offset);
cudaError_t cudaLaunch(const char* entry);

// Module registration, as a CUDA compiler's host code makes it.
void** __cudaRegisterFatBinary(void* fatCubin);
void __cudaUnregisterFatBinary(void** fatCubinHandle);
void __cudaRegisterFunction(void** fatCubinHandle, const char* hostFun, char* deviceFun, const char* deviceName,
                            int thread_limit, uint3* tid, uint3* bid, dim3* bDim, dim3* gDim, int* wSize);
void __cudaRegisterTexture(void** fatCubinHandle, const struct textureReference* hostVar, const void** deviceAddress,
                           const char* deviceName, int dim, int norm, int ext);
void __cudaRegisterSurface(void** fatCubinHandle, const struct surfaceReference* hostVar, const void** deviceAddress,
                           const char* deviceName, int dim, int ext);

// Graphics interoperability, common to every graphics API.
cudaError_t cudaGraphicsMapResources(int count, struct cudaGraphicsResource** resources, cudaStream_t stream);
cudaError_t cudaGraphicsUnmapResources(int count, struct cudaGraphicsResource** resources, cudaStream_t stream);
cudaError_t cudaGraphicsSubResourceGetMappedArray(struct cudaArray** array, struct cudaGraphicsResource* resource,
                                                  unsigned int arrayIndex, unsigned int mipLevel);
cudaError_t cudaGraphicsUnregisterResource(struct cudaGraphicsResource* resource);

}  // extern "C"

// C++ conveniences: launch by any kernel entry.
template <class T>
inline cudaError_t cudaLaunch(T* entry) {
  return cudaLaunch(reinterpret_cast<const char*>(entry));
}
