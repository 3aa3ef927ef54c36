// Device memory: CUDA arrays (gpu::Images), linear and pitched allocations, and
// the copies between them and the host.  Sections: arrays, linear memory, copies.
//
// Device memory is host memory here, so every copy is a memcpy (large ones in
// bands on the worker pool); what the runtime checks is that the device side of
// a copy lies inside memory it handed out.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <cuda_runtime_api.h>

#include "channel_format.h"
#include "gpu/core/row_copy.h"
#include "runtime_state.h"

using cuda::Runtime;
using cuda::setLastError;

namespace {

constexpr size_t kMaxArrayWidth = 65536;
constexpr size_t kMaxArrayHeight = 65535;

// Row and height limits keep every size below overflow; with a 32-bit size_t
// that takes a bound on the whole block, rows rounded up to the pitch.
bool rowsFit(size_t rowBytes, size_t height) {
  return uint64_t{rowBytes} <= (uint64_t{1} << 34) && height <= (size_t{1} << 20) &&
         (sizeof(size_t) == 8 || (uint64_t{rowBytes} + cuda::kPitchAlignment) * height <= SIZE_MAX);
}

bool isDirectionValid(cudaMemcpyKind kind) {
  return kind == cudaMemcpyHostToHost || kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToHost ||
         kind == cudaMemcpyDeviceToDevice;
}
bool sourceIsDevice(cudaMemcpyKind kind) { return kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice; }
bool destinationIsDevice(cudaMemcpyKind kind) {
  return kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
}

// Bytes a pitched block of height rows of width bytes spans; SIZE_MAX when that
// does not fit a size_t (no allocation holds it).
size_t pitchedSpan(size_t pitch, size_t width, size_t height) {
  if (height == 0) return 0;
  size_t rows, span;
  if (__builtin_mul_overflow(pitch, height - 1, &rows) || __builtin_add_overflow(rows, width, &span)) return SIZE_MAX;
  return span;
}

// The rows of a 2-D copy.  Blocks that overlap (host memory may) are copied row
// after row with memmove, in order, as a single copy would; others in bands.
void copyBlock(uint8_t* dst, size_t dpitch, const uint8_t* src, size_t spitch, size_t width, size_t height) {
  const uintptr_t d = reinterpret_cast<uintptr_t>(dst), s = reinterpret_cast<uintptr_t>(src);
  auto end = [](uintptr_t start, size_t span) { return span > UINTPTR_MAX - start ? UINTPTR_MAX : start + span; };
  if (d < end(s, pitchedSpan(spitch, width, height)) && s < end(d, pitchedSpan(dpitch, width, height))) {
    for (size_t row = 0; row < height; ++row) std::memmove(dst + row * dpitch, src + row * spitch, width);
    return;
  }
  gpu::copyRows(dst, dpitch, src, spitch, width, height, gpu::Stores::Cached);
}

}  // namespace

extern "C" {

// ---- arrays -----------------------------------------------------------------

cudaChannelFormatDesc cudaCreateChannelDesc(int x, int y, int z, int w, cudaChannelFormatKind f) {
  return cudaChannelFormatDesc{x, y, z, w, f};
}

cudaError_t cudaMallocArray(cudaArray** array, const cudaChannelFormatDesc* desc, size_t width, size_t height,
                            unsigned int flags) {
  if (!array || !desc) return setLastError(cudaErrorInvalidValue);
  gpu::TexelFormat format = cuda::texelFormatOf(*desc);
  if (format == gpu::TexelFormat::Unknown) return setLastError(cudaErrorInvalidChannelDescriptor);
  if (height == 0) height = 1;  // a one-dimensional array is one row
  if (width == 0 || width > kMaxArrayWidth || height > kMaxArrayHeight) return setLastError(cudaErrorInvalidValue);
  if (flags & ~static_cast<unsigned int>(cudaArraySurfaceLoadStore)) return setLastError(cudaErrorInvalidValue);
  Runtime& rt = Runtime::get();
  std::lock_guard<std::mutex> lock(rt.mutex);
  // 64-bit arithmetic: 65536 x 65535 texels of 16 bytes overflow a 32-bit size_t.
  uint64_t bytes = uint64_t{width} * height * gpu::formatInfo(format).bytesPerTexel;
  if (bytes > rt.deviceMemoryBytes - rt.deviceBytesInUse) return setLastError(cudaErrorMemoryAllocation);
  auto* created = new cudaArray;
  created->owned = std::make_unique<gpu::Image>(format, static_cast<int>(width), static_cast<int>(height));
  created->image = created->owned.get();
  created->desc = *desc;
  created->flags = flags;
  created->deviceBytes = static_cast<size_t>(bytes);
  rt.arrays.insert(created);
  rt.deviceBytesInUse += static_cast<size_t>(bytes);
  *array = created;
  return cudaSuccess;
}

cudaError_t cudaFreeArray(cudaArray* array) {
  if (!array) return cudaSuccess;
  Runtime& rt = Runtime::get();
  std::lock_guard<std::mutex> lock(rt.mutex);
  if (!rt.isArray(array) || array->mappedAlias) return setLastError(cudaErrorInvalidResourceHandle);
  rt.unbindMemory(array, 0, 0);
  rt.deviceBytesInUse -= array->deviceBytes;
  rt.arrays.erase(array);
  delete array;
  return cudaSuccess;
}

cudaError_t cudaGetChannelDesc(cudaChannelFormatDesc* desc, const cudaArray* array) {
  if (!desc) return setLastError(cudaErrorInvalidValue);
  Runtime& rt = Runtime::get();
  std::lock_guard<std::mutex> lock(rt.mutex);
  if (!array || !rt.isArray(array)) return setLastError(cudaErrorInvalidResourceHandle);
  *desc = array->desc;
  return cudaSuccess;
}

// ---- linear memory ----------------------------------------------------------

static cudaError_t allocateDevice(void** devPtr, size_t bytes) {
  Runtime& rt = Runtime::get();
  std::lock_guard<std::mutex> lock(rt.mutex);
  if (bytes > rt.deviceMemoryBytes - rt.deviceBytesInUse) return setLastError(cudaErrorMemoryAllocation);
  size_t rounded = (bytes + cuda::kPitchAlignment - 1) / cuda::kPitchAlignment * cuda::kPitchAlignment;
  void* memory = std::aligned_alloc(cuda::kPitchAlignment, rounded);
  if (!memory) return setLastError(cudaErrorMemoryAllocation);
  std::memset(memory, 0, rounded);
  rt.allocations[reinterpret_cast<uintptr_t>(memory)] = cuda::Allocation{bytes};
  rt.deviceBytesInUse += bytes;
  *devPtr = memory;
  return cudaSuccess;
}

cudaError_t cudaMalloc(void** devPtr, size_t size) {
  if (!devPtr || size == 0) return setLastError(cudaErrorInvalidValue);
  return allocateDevice(devPtr, size);
}

// Rows are aligned to kPitchAlignment (256) bytes: the pitch is the row size
// rounded up to the next multiple of 256.
cudaError_t cudaMallocPitch(void** devPtr, size_t* pitch, size_t width, size_t height) {
  if (!devPtr || !pitch || width == 0 || height == 0 || !rowsFit(width, height))
    return setLastError(cudaErrorInvalidValue);
  size_t rowPitch = (width + cuda::kPitchAlignment - 1) / cuda::kPitchAlignment * cuda::kPitchAlignment;
  cudaError_t result = allocateDevice(devPtr, rowPitch * height);
  if (result == cudaSuccess) *pitch = rowPitch;
  return result;
}

cudaError_t cudaFree(void* devPtr) {
  if (!devPtr) return cudaSuccess;
  Runtime& rt = Runtime::get();
  std::lock_guard<std::mutex> lock(rt.mutex);
  auto it = rt.allocations.find(reinterpret_cast<uintptr_t>(devPtr));
  if (it == rt.allocations.end()) return setLastError(cudaErrorInvalidDevicePointer);
  rt.unbindMemory(nullptr, it->first, it->first + it->second.size);
  rt.deviceBytesInUse -= it->second.size;
  rt.allocations.erase(it);
  std::free(devPtr);
  return cudaSuccess;
}

// ---- copies -----------------------------------------------------------------

cudaError_t cudaMemcpy2D(void* dst, size_t dpitch, const void* src, size_t spitch, size_t width, size_t height,
                         cudaMemcpyKind kind) {
  if (!isDirectionValid(kind)) return setLastError(cudaErrorInvalidMemcpyDirection);
  if (width == 0 || height == 0) return cudaSuccess;
  if (!dst || !src || !rowsFit(width, height)) return setLastError(cudaErrorInvalidValue);
  if (width > dpitch || width > spitch) return setLastError(cudaErrorInvalidPitchValue);
  {
    Runtime& rt = Runtime::get();
    std::lock_guard<std::mutex> lock(rt.mutex);
    if (destinationIsDevice(kind) && !rt.findAllocation(dst, pitchedSpan(dpitch, width, height)))
      return setLastError(cudaErrorInvalidValue);
    if (sourceIsDevice(kind) && !rt.findAllocation(src, pitchedSpan(spitch, width, height)))
      return setLastError(cudaErrorInvalidValue);
  }
  copyBlock(static_cast<uint8_t*>(dst), dpitch, static_cast<const uint8_t*>(src), spitch, width, height);
  return cudaSuccess;
}

// count bytes into the array from (wOffset bytes, hOffset rows) on, row after row.
cudaError_t cudaMemcpyToArray(cudaArray* dst, size_t wOffset, size_t hOffset, const void* src, size_t count,
                              cudaMemcpyKind kind) {
  if (!isDirectionValid(kind)) return setLastError(cudaErrorInvalidMemcpyDirection);
  if (destinationIsDevice(kind) == false) return setLastError(cudaErrorInvalidMemcpyDirection);
  Runtime& rt = Runtime::get();
  std::unique_lock<std::mutex> lock(rt.mutex);
  if (!dst || !rt.isArray(dst)) return setLastError(cudaErrorInvalidResourceHandle);
  if (count == 0) return cudaSuccess;
  if (!src) return setLastError(cudaErrorInvalidValue);
  size_t rowBytes = dst->rowBytes(), height = static_cast<size_t>(dst->height());
  if (wOffset >= rowBytes || hOffset >= height) return setLastError(cudaErrorInvalidValue);
  size_t start = hOffset * rowBytes + wOffset;
  if (count > rowBytes * height - start) return setLastError(cudaErrorInvalidValue);
  if (sourceIsDevice(kind) && !rt.findAllocation(src, count)) return setLastError(cudaErrorInvalidValue);
  lock.unlock();
  auto* s = static_cast<const uint8_t*>(src);
  // The array's rows may be padded (a mapped texture level): the rest of the
  // first row, then whole rows as a 2-D block, then the start of the last.
  uint8_t* const texels = dst->texels();
  const size_t pitch = dst->rowPitch();
  size_t row = hOffset;
  if (wOffset != 0) {
    const size_t piece = rowBytes - wOffset < count ? rowBytes - wOffset : count;
    std::memmove(texels + row * pitch + wOffset, s, piece);
    s += piece;
    count -= piece;
    ++row;
  }
  const size_t wholeRows = count / rowBytes;
  copyBlock(texels + row * pitch, pitch, s, rowBytes, rowBytes, wholeRows);
  s += wholeRows * rowBytes;
  count -= wholeRows * rowBytes;
  row += wholeRows;
  if (count > 0) std::memmove(texels + row * pitch, s, count);
  return cudaSuccess;
}

cudaError_t cudaMemcpy2DToArray(cudaArray* dst, size_t wOffset, size_t hOffset, const void* src, size_t spitch,
                                size_t width, size_t height, cudaMemcpyKind kind) {
  if (!isDirectionValid(kind) || !destinationIsDevice(kind)) return setLastError(cudaErrorInvalidMemcpyDirection);
  Runtime& rt = Runtime::get();
  std::unique_lock<std::mutex> lock(rt.mutex);
  if (!dst || !rt.isArray(dst)) return setLastError(cudaErrorInvalidResourceHandle);
  if (width == 0 || height == 0) return cudaSuccess;
  if (!src || !rowsFit(width, height)) return setLastError(cudaErrorInvalidValue);
  if (width > spitch) return setLastError(cudaErrorInvalidPitchValue);
  if (wOffset > dst->rowBytes() || width > dst->rowBytes() - wOffset ||
      hOffset > static_cast<size_t>(dst->height()) || height > static_cast<size_t>(dst->height()) - hOffset)
    return setLastError(cudaErrorInvalidValue);
  if (sourceIsDevice(kind) && !rt.findAllocation(src, pitchedSpan(spitch, width, height)))
    return setLastError(cudaErrorInvalidValue);
  lock.unlock();
  copyBlock(dst->texels() + hOffset * dst->rowPitch() + wOffset, dst->rowPitch(), static_cast<const uint8_t*>(src),
            spitch, width, height);
  return cudaSuccess;
}

}  // extern "C"
