// Texture and surface references: binding them to arrays and pitched memory, and
// the general fetch behind tex2D.  A bind reads the reference's host-side
// settings at that moment; later changes to them take effect at the next bind.
#include <cstring>
#include <mutex>

#include <cuda_runtime_api.h>

#include "channel_format.h"
#include "runtime_state.h"

using cuda::Runtime;
using cuda::setLastError;
using cuda::TextureFetch;

namespace {

// Translates one host-side address mode for the sampler. The switch has no default, so a value
// outside the four modes falls through to the final return, leaving out untouched, and bindFetch
// turns that false into cudaErrorInvalidValue.
bool toAddressMode(cudaTextureAddressMode mode, gpu::AddressMode& out) {
  switch (mode) {
    case cudaAddressModeWrap: out = gpu::AddressMode::Wrap; return true;
    case cudaAddressModeClamp: out = gpu::AddressMode::Clamp; return true;
    case cudaAddressModeMirror: out = gpu::AddressMode::Mirror; return true;
    case cudaAddressModeBorder: out = gpu::AddressMode::Border; return true;
  }
  return false;
}

// Fills the fetch record for a bind of ref to one level of image.
cudaError_t bindFetch(TextureFetch& fetch, const textureReference& ref, bool readsNormalized, gpu::Image* image,
                      int mip) {
  // The sampler is built in a local while the settings are checked, so each error return leaves
  // fetch as it came in.
  gpu::SamplerDesc sampler;
  if (ref.filterMode != cudaFilterModePoint && ref.filterMode != cudaFilterModeLinear)
    return cudaErrorInvalidFilterSetting;
  // Any format other than these three counts as integer below. Linear filtering of such texels is
  // accepted only when readsNormalized is set; point filtering is accepted either way.
  bool isFloat = image->format() == gpu::TexelFormat::RGBA32Float || image->format() == gpu::TexelFormat::RG32Float ||
                 image->format() == gpu::TexelFormat::R32Float;
  // Integer texels read as their element type cannot be interpolated.
  if (ref.filterMode == cudaFilterModeLinear && !isFloat && !readsNormalized) return cudaErrorInvalidFilterSetting;
  if (ref.sRGB != 0) return cudaErrorInvalidValue;  // sRGB fetches are not supported
  gpu::Filter filter = ref.filterMode == cudaFilterModeLinear ? gpu::Filter::Linear : gpu::Filter::Point;
  // The reference has a single filterMode, so it serves both minification and magnification.
  sampler.minFilter = sampler.magFilter = filter;
  sampler.mipFilter = gpu::Filter::Point;
  // All three modes must be valid, although a 2-D fetch passes only u and v: a bad third entry
  // fails the bind too.
  if (!toAddressMode(ref.addressMode[0], sampler.addressU) || !toAddressMode(ref.addressMode[1], sampler.addressV) ||
      !toAddressMode(ref.addressMode[2], sampler.addressW))
    return cudaErrorInvalidValue;
  sampler.normalizedCoords = ref.normalized != 0;

  // The view spans one level, starting at mip. It has to be set before the next lines, which build
  // the lane fetch and the linear-wrap path from it.
  fetch.view = gpu::ImageView{image, mip, 1};
  fetch.sampler = sampler;
  fetch.lanes = gpu::LaneFetch(fetch.view, sampler);
  fetch.linearWrapFloat4 = gpu::fast::linearWrapLevelOf(fetch.view, sampler, fetch.level);
  fetch.bound = true;
  return cudaSuccess;
}

}  // namespace

namespace cuda {

// A null or unbound fetch skips the sampler and returns the zeros set here, so a kernel reading an
// unbound reference gets 0 in all four components.
Texel fetchTexture2D(const TextureFetch* fetch, float u, float v) {
  Texel texel{{0.0f, 0.0f, 0.0f, 0.0f}};
  if (fetch && fetch->bound) gpu::sample(fetch->view, fetch->sampler, u, v, 0.0f, texel.rgba);
  return texel;
}

// One flag for the whole process, created on first use. cudaLaunch clears it before running the
// pool and reads it afterwards, so it tells whether that launch faulted, not which block did.
std::atomic<bool>& deviceFaultFlag() {
  static std::atomic<bool> fault{false};
  return fault;
}

// Only raises the flag; the caller carries on, and cudaLaunch returns cudaErrorLaunchFailure once
// the pool has finished. Several workers may store true at once with the same result.
void reportDeviceFault() { deviceFaultFlag().store(true, std::memory_order_relaxed); }

}  // namespace cuda

extern "C" {

// The runtime lock is held from the lookups to the final assignment. cudaFreeArray takes the same
// lock, so the array cannot be freed between the isArray check and the bind.
cudaError_t cudaBindTextureToArray(const textureReference* texref, const cudaArray* array,
                                   const cudaChannelFormatDesc* desc) {
  Runtime& rt = Runtime::get();
  std::lock_guard<std::mutex> lock(rt.mutex);
  auto it = texref ? rt.textures.find(texref) : rt.textures.end();
  if (it == rt.textures.end()) return setLastError(cudaErrorInvalidTexture);
  if (!array || !rt.isArray(array)) return setLastError(cudaErrorInvalidResourceHandle);
  if (!desc || !cuda::sameChannelDesc(*desc, array->desc)) return setLastError(cudaErrorInvalidChannelDescriptor);
  // Built aside and moved into the registered record only on success, so a failed bind keeps the
  // previous binding.
  TextureFetch bound;
  cudaError_t result = bindFetch(bound, *texref, rt.textureReadsNormalized[texref], array->image, array->mip);
  if (result != cudaSuccess) return setLastError(result);
  bound.array = array;
  *it->second = std::move(bound);
  return cudaSuccess;
}

// Pitched linear memory seen as a 2-D texture, through an image that borrows it.
// With a null offset the memory must start on a kTextureAlignment boundary (every
// pitched allocation does); with an offset any texel address is accepted and the
// offset reported is 0.
cudaError_t cudaBindTexture2D(size_t* offset, const textureReference* texref, const void* devPtr,
                              const cudaChannelFormatDesc* desc, size_t width, size_t height, size_t pitch) {
  Runtime& rt = Runtime::get();
  std::lock_guard<std::mutex> lock(rt.mutex);
  auto it = texref ? rt.textures.find(texref) : rt.textures.end();
  if (it == rt.textures.end()) return setLastError(cudaErrorInvalidTexture);
  if (!desc) return setLastError(cudaErrorInvalidValue);
  gpu::TexelFormat format = cuda::texelFormatOf(*desc);
  if (format == gpu::TexelFormat::Unknown) return setLastError(cudaErrorInvalidChannelDescriptor);
  size_t texelBytes = gpu::formatInfo(format).bytesPerTexel;
  // These limits also keep the int casts below in range and width * texelBytes small.
  if (width == 0 || height == 0 || width > 65536 || height > 65536) return setLastError(cudaErrorInvalidValue);
  if (pitch < width * texelBytes) return setLastError(cudaErrorInvalidPitchValue);
  // Each row must start a whole number of texels after the previous one: with 16-byte texels a
  // pitch of 264 is refused, 272 passes.
  if (pitch % texelBytes != 0) return setLastError(cudaErrorInvalidValue);
  // The last row counts without its padding. With 60 texels of 16 bytes, a pitch of 1024 and 3
  // rows, rows is 2048 and span 2048 + 960 = 3008, which must lie within one allocation.
  size_t rows = 0, span = 0;
  bool spanFits = !__builtin_mul_overflow(pitch, height - 1, &rows) &&
                  !__builtin_add_overflow(rows, width * texelBytes, &span);
  if (!devPtr || !spanFits || !rt.findAllocation(devPtr, span))
    return setLastError(cudaErrorInvalidDevicePointer);
  if (!offset && reinterpret_cast<uintptr_t>(devPtr) % cuda::kTextureAlignment != 0)
    return setLastError(cudaErrorInvalidValue);
  TextureFetch bound;
  // The record owns this image while its view points at it. Moving the record leaves the heap
  // object where it is, so the view's pointer stays valid.
  bound.borrowedImage = std::make_unique<gpu::Image>(format, static_cast<int>(width), static_cast<int>(height),
                                                     static_cast<uint8_t*>(const_cast<void*>(devPtr)), pitch);
  cudaError_t result = bindFetch(bound, *texref, rt.textureReadsNormalized[texref], bound.borrowedImage.get(), 0);
  if (result != cudaSuccess) return setLastError(result);
  bound.linearMemory = devPtr;
  *it->second = std::move(bound);
  // Written only after the bind has succeeded; on an error the caller's value is unchanged.
  if (offset) *offset = 0;
  return cudaSuccess;
}

// Overwrites the whole record with a default one, which also drops an image borrowed for linear
// memory. The device allocation stays, and unbinding a registered reference that has no binding
// succeeds.
cudaError_t cudaUnbindTexture(const textureReference* texref) {
  Runtime& rt = Runtime::get();
  std::lock_guard<std::mutex> lock(rt.mutex);
  auto it = texref ? rt.textures.find(texref) : rt.textures.end();
  if (it == rt.textures.end()) return setLastError(cudaErrorInvalidTexture);
  *it->second = TextureFetch{};
  return cudaSuccess;
}

cudaError_t cudaBindSurfaceToArray(const surfaceReference* surfref, const cudaArray* array,
                                   const cudaChannelFormatDesc* desc) {
  Runtime& rt = Runtime::get();
  std::lock_guard<std::mutex> lock(rt.mutex);
  auto it = surfref ? rt.surfaces.find(surfref) : rt.surfaces.end();
  if (it == rt.surfaces.end()) return setLastError(cudaErrorInvalidSurface);
  if (!array || !rt.isArray(array)) return setLastError(cudaErrorInvalidResourceHandle);
  // Only arrays created with cudaArraySurfaceLoadStore can be written through a surface.
  if (!(array->flags & cudaArraySurfaceLoadStore)) return setLastError(cudaErrorInvalidValue);
  if (!desc || !cuda::sameChannelDesc(*desc, array->desc)) return setLastError(cudaErrorInvalidChannelDescriptor);
  // Filled in place, which is why every check comes first: a refused bind leaves the old surface
  // intact.
  cuda::SurfaceStore& store = *it->second;
  store.texels = array->texels();
  store.rowPitch = array->rowPitch();
  // rowBytes bounds x while rowPitch steps between rows, so padding is never taken for texels.
  // With 160 row bytes, an eight-lane span of 128 bytes fits up to x = 32.
  store.rowBytes = array->rowBytes();
  store.height = array->height();
  store.array = array;
  return cudaSuccess;
}

}  // extern "C"
