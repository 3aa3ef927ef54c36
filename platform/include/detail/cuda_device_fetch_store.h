// Detail of cuda_device_runtime.h, which includes it: the kernels' tex2D and
// surf2Dwrite, inline over the runtime's records of what a reference is bound to.
//
// Why tex2D inlines the texture unit: a kernel fetches once per thread, so a
// launch of the filter makes a quarter of a million fetches, and a call into the
// runtime for each would cost more than the fetch.  So this header, and only
// this one among the public headers, reaches into the platform layer: the
// runtime's records (cuda/device_records.h) and, through them, the texture
// unit's inline fast path (gpu/core/texture_unit_fast.h).  A bound reference whose
// fetch is the common case (normalized coordinates, linear filtering, wrap, one
// RGBA32Float level) is sampled there, inlined into the kernel's thread loop;
// every other fetch calls cuda::fetchTexture2D.  Both use the texture unit's
// own helpers, so both weight and sum texels exactly as its general path does.
//
// Every device module (the program's kernels/texture2d.cu among them) thus
// compiles against those internal headers; include <cuda_runtime.h>, never this.
#pragma once

#if !defined(CUDA_DEVICE_RUNTIME_INCLUDES_DETAIL)
#error "detail/cuda_device_fetch_store.h is part of cuda_device_runtime.h: include <cuda_runtime.h> instead"
#endif

#include <cstddef>
#include <cstdint>

// Up into the platform layer, on purpose: the inline fetch (see the top of this file).
#include "../../cuda/device_records.h"

// Element-type fetches of float textures (the kernels read float4).
template <class T>
__forceinline__ T tex2D(const texture<T, 2, cudaReadModeElementType>& ref, float x, float y) {
  cuda::Texel texel = cuda::fetchTexture2D(ref.fetch, x, y);
  return cudaChannelTraits<T>::fromRgba(texel.rgba);
}

__forceinline__ float4 tex2D(const texture<float4, 2, cudaReadModeElementType>& ref, float x, float y) {
  const cuda::TextureFetch* fetch = ref.fetch;
  float4 result;
  if (__builtin_expect(fetch && fetch->linearWrapFloat4, 1)) {
    gpu::fast::Float4 texel = gpu::fast::sampleLinearWrap(fetch->level, x, y);
    result = float4{texel[0], texel[1], texel[2], texel[3]};
  } else {
    cuda::Texel texel = cuda::fetchTexture2D(fetch, x, y);
    result = float4{texel.rgba[0], texel.rgba[1], texel.rgba[2], texel.rgba[3]};
  }
  return result;
}

namespace cuda::device {

// Where a surface write of `bytes` at byte x of row y lands, or null when it is
// discarded (boundary mode zero) or a fault (counted).  x is a byte offset into
// the row, as on the device.
__forceinline__ uint8_t* surfaceTexel(const cuda::SurfaceStore* store, size_t bytes, int x, int y,
                                      enum cudaSurfaceBoundaryMode mode) {
  if (!store || !store->texels) {
    ++cudaThreadFaults;
    return nullptr;
  }
  if (x < 0 || y < 0 || static_cast<size_t>(x) + bytes > store->rowBytes || y >= store->height) {
    if (mode == cudaBoundaryModeZero) return nullptr;  // out-of-range writes are discarded
    if (mode == cudaBoundaryModeTrap) {
      ++cudaThreadFaults;
      return nullptr;
    }
    long maxX = static_cast<long>(store->rowBytes) - static_cast<long>(bytes);
    x = x < 0 ? 0 : (x > maxX ? static_cast<int>(maxX) : x);
    y = y < 0 ? 0 : (y >= store->height ? store->height - 1 : y);
  }
  return store->texels + static_cast<size_t>(y) * store->rowPitch + static_cast<size_t>(x);
}

}  // namespace cuda::device

template <class T>
__forceinline__ void surf2Dwrite(T value, const surface<void, 2>& ref, int x, int y,
                        enum cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
  uint8_t* texel = cuda::device::surfaceTexel(ref.store, sizeof(T), x, y, mode);
  if (!texel) return;
  // A typed store, not a byte copy: the compiler then knows it cannot change the
  // runtime's records or the thread coordinates, and keeps those in registers.
  typedef T UnalignedT __attribute__((aligned(1)));
  *reinterpret_cast<UnalignedT*>(texel) = value;
}
