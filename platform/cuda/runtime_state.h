// The runtime's own state: the objects behind the opaque handles, the registry of
// everything allocated, registered or bound, and the per-thread error and launch
// state.  Internal to the CUDA layer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <cuda_module_image.h>
#include <cuda_runtime_api.h>

#include "device_records.h"
#include "gpu/core/image.h"

struct ID3D11Texture2D;
struct ID3D11Device;

// A CUDA array: one level of a gpu::Image, owned or (for a mapped graphics
// resource) the Direct3D texture's own storage.
struct cudaArray {
  gpu::Image* image = nullptr;
  int mip = 0;
  std::unique_ptr<gpu::Image> owned;
  cudaChannelFormatDesc desc{};
  unsigned int flags = 0;
  bool mappedAlias = false;  // belongs to a mapping; freed by unmapping, never by cudaFreeArray
  size_t deviceBytes = 0;    // counted against the device's memory while the array lives

  uint8_t* texels() const { return image->data(mip); }
  size_t rowPitch() const { return image->rowPitch(mip); }
  int width() const { return image->width(mip); }
  int height() const { return image->height(mip); }
  size_t rowBytes() const { return static_cast<size_t>(width()) * image->info().bytesPerTexel; }
};

struct cudaGraphicsResource {
  ID3D11Texture2D* texture = nullptr;  // holds a reference while registered
  gpu::Image* image = nullptr;
  unsigned int flags = 0;
  bool mapped = false;
  std::vector<cudaArray*> mappedArrays;  // alias arrays handed out during the current mapping
};

namespace cuda {

struct Module {
  const cudaModuleImage* image;
  std::vector<const textureReference*> textures;
  std::vector<const surfaceReference*> surfaces;
};

struct Function {
  const cudaModuleKernel* kernel;
  Module* module;
};

struct Allocation {
  size_t size;
};

class Runtime {
 public:
  static Runtime& get();

  std::mutex mutex;
  std::unordered_set<cudaArray*> arrays;
  std::map<uintptr_t, Allocation> allocations;  // by first byte
  size_t deviceBytesInUse = 0;
  size_t deviceMemoryBytes = 0;
  std::unordered_set<cudaGraphicsResource*> resources;
  std::vector<std::unique_ptr<Module>> modules;
  std::unordered_map<const void*, Function> functions;  // by host entry
  std::unordered_map<const textureReference*, std::unique_ptr<TextureFetch>> textures;
  std::unordered_map<const surfaceReference*, std::unique_ptr<SurfaceStore>> surfaces;
  ID3D11Device* direct3DDevice = nullptr;
  int currentDevice = 0;
  // Per registered texture reference: whether its read mode is normalized float.
  std::unordered_map<const textureReference*, bool> textureReadsNormalized;

  // The allocation that contains [p, p + bytes), or null.  Caller holds the mutex.
  const Allocation* findAllocation(const void* p, size_t bytes, uintptr_t* start = nullptr) const;
  bool isArray(const cudaArray* a) const { return arrays.count(const_cast<cudaArray*>(a)) != 0; }
  // Unbinds every reference bound to this array or to linear memory in [begin, end).
  void unbindMemory(const cudaArray* array, uintptr_t begin, uintptr_t end);

 private:
  Runtime();
};

// Per-thread state.
cudaError_t setLastError(cudaError_t error);  // records a failure and returns it
cudaError_t& lastErrorSlot();

struct LaunchConfiguration {
  bool configured = false;
  dim3 grid;
  dim3 block;
  size_t parameterEnd = 0;
  alignas(16) unsigned char parameters[4096];
};
LaunchConfiguration& launchConfiguration();

// Set by a kernel's invalid access during a launch; the launch turns it into an error.
std::atomic<bool>& deviceFaultFlag();

// The row alignment of pitched allocations and the address alignment textures
// over linear memory need.
constexpr size_t kPitchAlignment = 256;
constexpr size_t kTextureAlignment = 256;

}  // namespace cuda
