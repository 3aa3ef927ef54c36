// Mapping registered graphics resources: while mapped, a resource's subresource
// is a CUDA array that IS the texture's storage.  Work runs synchronously, so
// mapping orders nothing by itself; it only opens and closes that window.
#include <mutex>

#include <d3d11.h>

#include <cuda_runtime_api.h>

#include "channel_format.h"
#include "runtime_state.h"

using cuda::Runtime;
using cuda::setLastError;

namespace {

// Frees the alias arrays of the current mapping and unbinds references to them.
void dropMappedArrays(Runtime& rt, cudaGraphicsResource* resource) {
  // References are unbound before the delete, or they would go on pointing at a freed array. Only
  // the alias goes; the image it shows belongs to the texture and is left alone.
  for (cudaArray* alias : resource->mappedArrays) {
    rt.unbindMemory(alias, 0, 0);
    rt.arrays.erase(alias);
    delete alias;
  }
  resource->mappedArrays.clear();
}

// The caller must hold rt.mutex, since the resource set is read here. The error is returned
// without being recorded; the callers pass it to setLastError.
cudaError_t checkResources(Runtime& rt, int count, cudaGraphicsResource** resources, cudaStream_t stream) {
  if (count <= 0 || !resources) return cudaErrorInvalidValue;
  // Only the null stream is accepted.
  if (stream != nullptr) return cudaErrorInvalidResourceHandle;
  for (int i = 0; i < count; ++i)
    if (!resources[i] || !rt.resources.count(resources[i])) return cudaErrorInvalidResourceHandle;
  return cudaSuccess;
}

}  // namespace

extern "C" {

cudaError_t cudaGraphicsMapResources(int count, cudaGraphicsResource** resources, cudaStream_t stream) {
  Runtime& rt = Runtime::get();
  std::lock_guard<std::mutex> lock(rt.mutex);
  cudaError_t result = checkResources(rt, count, resources, stream);
  if (result != cudaSuccess) return setLastError(result);
  // The whole list is checked before anything is marked, so one mapped entry leaves the others
  // untouched. A resource listed twice passes, as neither entry is marked yet, and is simply
  // marked twice.
  for (int i = 0; i < count; ++i)
    if (resources[i]->mapped) return setLastError(cudaErrorUnknown);  // already mapped: nothing changes
  for (int i = 0; i < count; ++i) resources[i]->mapped = true;
  return cudaSuccess;
}

cudaError_t cudaGraphicsUnmapResources(int count, cudaGraphicsResource** resources, cudaStream_t stream) {
  Runtime& rt = Runtime::get();
  std::lock_guard<std::mutex> lock(rt.mutex);
  cudaError_t result = checkResources(rt, count, resources, stream);
  if (result != cudaSuccess) return setLastError(result);
  for (int i = 0; i < count; ++i)
    if (!resources[i]->mapped) return setLastError(cudaErrorUnknown);  // not mapped: nothing changes
  // Array pointers obtained during this mapping are dangling from here on; the next mapping makes
  // new ones on request.
  for (int i = 0; i < count; ++i) {
    dropMappedArrays(rt, resources[i]);
    resources[i]->mapped = false;
  }
  return cudaSuccess;
}

cudaError_t cudaGraphicsSubResourceGetMappedArray(cudaArray** array, cudaGraphicsResource* resource,
                                                  unsigned int arrayIndex, unsigned int mipLevel) {
  if (!array) return setLastError(cudaErrorInvalidValue);
  Runtime& rt = Runtime::get();
  std::lock_guard<std::mutex> lock(rt.mutex);
  if (!resource || !rt.resources.count(resource)) return setLastError(cudaErrorInvalidResourceHandle);
  if (!resource->mapped) return setLastError(cudaErrorUnknown);
  // Array index 0 is the only one accepted, and a texture with 3 levels takes mip levels 0 to 2.
  if (arrayIndex != 0 || mipLevel >= static_cast<unsigned int>(resource->image->mipLevels()))
    return setLastError(cudaErrorInvalidValue);
  cudaChannelFormatDesc desc = cuda::channelDescOf(resource->image->format());
  if (desc.f == cudaChannelFormatKindNone) return setLastError(cudaErrorInvalidChannelDescriptor);
  // Asking again for a level within one mapping returns the same array, so a level has at most one
  // alias to free.
  for (cudaArray* existing : resource->mappedArrays)
    if (existing->mip == static_cast<int>(mipLevel)) {
      *array = existing;
      return cudaSuccess;
    }
  // The alias copies no texels: it points at the texture's image. It is entered both in the
  // runtime's set of arrays and in the resource's own list, from which dropMappedArrays later
  // removes and deletes it.
  auto* alias = new cudaArray;
  alias->image = resource->image;
  alias->mip = static_cast<int>(mipLevel);
  alias->desc = desc;
  alias->flags = (resource->flags & cudaGraphicsRegisterFlagsSurfaceLoadStore) ? cudaArraySurfaceLoadStore : 0;
  alias->mappedAlias = true;
  rt.arrays.insert(alias);
  resource->mappedArrays.push_back(alias);
  *array = alias;
  return cudaSuccess;
}

// A resource still mapped is unmapped first; the texture reference taken at
// registration is given back.
cudaError_t cudaGraphicsUnregisterResource(cudaGraphicsResource* resource) {
  Runtime& rt = Runtime::get();
  std::unique_lock<std::mutex> lock(rt.mutex);
  if (!resource || !rt.resources.count(resource)) return setLastError(cudaErrorInvalidResourceHandle);
  dropMappedArrays(rt, resource);
  rt.resources.erase(resource);
  // Saved before the delete, because the reference is given back only after the resource is gone.
  ID3D11Texture2D* texture = resource->texture;
  delete resource;
  // Unlocked first, as the last Release can destroy the texture, and that work should not run
  // under the runtime's mutex.
  lock.unlock();
  if (texture) texture->Release();
  return cudaSuccess;
}

}  // extern "C"
