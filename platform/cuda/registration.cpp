// Module registration: the calls a CUDA compiler's host code makes from a static
// initialiser.  The "fat binary" is a cudaModuleImage; its kernels are found by
// the name each __cudaRegisterFunction gives.
#include <cstring>
#include <mutex>

#include <cuda_runtime_api.h>

#include "runtime_counts.h"
#include "runtime_state.h"

using cuda::Module;
using cuda::Runtime;

namespace {

// Counts up only and is never reset, so to measure one step compare the readings before and after
// it.
int rejectedRegistrations = 0;  // guarded by the runtime mutex

// Compares addresses and never dereferences the handle, so a null or foreign one simply gives
// null. The caller holds the mutex.
Module* moduleOf(Runtime& rt, void** handle) {
  for (auto& m : rt.modules)
    if (reinterpret_cast<void**>(m.get()) == handle) return m.get();
  return nullptr;
}

// Checks all kernel entries up front, so __cudaRegisterFunction can hand each name to strcmp
// without a null test. An image with kernelCount 0 passes even if its kernels pointer is null.
bool validImage(const cudaModuleImage* image) {
  if (!image || image->magic != cudaModuleImageMagic || image->version != cudaModuleImageVersion) return false;
  if (image->kernelCount > 0 && !image->kernels) return false;
  for (unsigned int i = 0; i < image->kernelCount; ++i)
    if (!image->kernels[i].name || !image->kernels[i].run) return false;
  return true;
}

}  // namespace

namespace cuda {

// Reads everything under one lock, so the numbers agree with one another. The mutex is not
// recursive: a caller that already holds it must not call this.
RuntimeCounts runtimeCounts() {
  Runtime& rt = Runtime::get();
  std::lock_guard<std::mutex> lock(rt.mutex);
  RuntimeCounts counts;
  counts.modules = static_cast<int>(rt.modules.size());
  counts.kernels = static_cast<int>(rt.functions.size());
  counts.textureReferences = static_cast<int>(rt.textures.size());
  counts.surfaceReferences = static_cast<int>(rt.surfaces.size());
  counts.arrays = static_cast<int>(rt.arrays.size());
  counts.deviceAllocations = static_cast<int>(rt.allocations.size());
  counts.deviceBytes = rt.deviceBytesInUse;
  counts.graphicsResources = static_cast<int>(rt.resources.size());
  // Adds to the zero that RuntimeCounts starts with; a mapped resource is counted in
  // graphicsResources as well.
  for (auto* r : rt.resources) counts.mappedResources += r->mapped ? 1 : 0;
  counts.rejectedRegistrations = rejectedRegistrations;
  return counts;
}

}  // namespace cuda

extern "C" {

void** __cudaRegisterFatBinary(void* fatCubin) {
  Runtime& rt = Runtime::get();
  std::lock_guard<std::mutex> lock(rt.mutex);
  auto* image = static_cast<const cudaModuleImage*>(fatCubin);
  if (!validImage(image)) {
    // The null handle makes the later registrations for this image fail too, and each is counted:
    // a bad image with three kernels adds 1 + 3 = 4.
    ++rejectedRegistrations;
    return nullptr;
  }
  // The image is kept by pointer, so it must outlive the module. The vector holds unique_ptrs:
  // when it grows, the Module objects stay where they are and earlier handles remain valid.
  rt.modules.push_back(std::make_unique<Module>(Module{image}));
  return reinterpret_cast<void**>(rt.modules.back().get());
}

// Removes what refers to the module before the module itself, because each Function holds a raw
// Module pointer. An unknown handle is ignored and not counted as rejected.
void __cudaUnregisterFatBinary(void** fatCubinHandle) {
  Runtime& rt = Runtime::get();
  std::lock_guard<std::mutex> lock(rt.mutex);
  Module* module = moduleOf(rt, fatCubinHandle);
  if (!module) return;
  for (auto it = rt.functions.begin(); it != rt.functions.end();)
    it = it->second.module == module ? rt.functions.erase(it) : std::next(it);
  for (auto* ref : module->textures) {
    // Cleared before the erase below frees the record, or the host variable would keep a dangling
    // pointer.
    const_cast<textureReference*>(ref)->fetch = nullptr;
    rt.textures.erase(ref);
    rt.textureReadsNormalized.erase(ref);
  }
  for (auto* ref : module->surfaces) {
    const_cast<surfaceReference*>(ref)->store = nullptr;
    rt.surfaces.erase(ref);
  }
  for (auto it = rt.modules.begin(); it != rt.modules.end(); ++it)
    if (it->get() == module) {
      rt.modules.erase(it);
      break;
    }
}

// Finds the kernel by deviceFun, or by deviceName when that is null, and files it under the
// address of hostFun, not its text. The thread limit and the size pointers are ignored.
void __cudaRegisterFunction(void** fatCubinHandle, const char* hostFun, char* deviceFun, const char* deviceName,
                            int thread_limit, uint3* tid, uint3* bid, dim3* bDim, dim3* gDim, int* wSize) {
  Runtime& rt = Runtime::get();
  std::lock_guard<std::mutex> lock(rt.mutex);
  Module* module = moduleOf(rt, fatCubinHandle);
  const char* name = deviceFun ? deviceFun : deviceName;
  if (!module || !hostFun || !name) {
    ++rejectedRegistrations;
    return;
  }
  for (unsigned int i = 0; i < module->image->kernelCount; ++i) {
    const cudaModuleKernel& kernel = module->image->kernels[i];
    if (std::strcmp(kernel.name, name) == 0) {
      // Assignment replaces an earlier entry for the same hostFun, so the last registration wins.
      rt.functions[hostFun] = cuda::Function{&kernel, module};
      return;
    }
  }
  ++rejectedRegistrations;  // the image has no kernel of that name: launches through hostFun fail
}

// Only 2-D references exist on the software GPU.
void __cudaRegisterTexture(void** fatCubinHandle, const textureReference* hostVar, const void** deviceAddress,
                           const char* deviceName, int dim, int norm, int ext) {
  Runtime& rt = Runtime::get();
  std::lock_guard<std::mutex> lock(rt.mutex);
  Module* module = moduleOf(rt, fatCubinHandle);
  // A reference that is already registered is refused, so a single module lists it and clears it
  // on unregistering.
  if (!module || !hostVar || dim != 2 || rt.textures.count(hostVar)) {
    ++rejectedRegistrations;
    return;
  }
  auto record = std::make_unique<cuda::TextureFetch>();
  // The raw pointer is taken before the move; the map then owns the record, whose address does not
  // change.
  const_cast<textureReference*>(hostVar)->fetch = record.get();
  rt.textures[hostVar] = std::move(record);
  rt.textureReadsNormalized[hostVar] = norm != 0;
  module->textures.push_back(hostVar);
}

// Works like the texture path, with store in place of fetch and no normalized-read flag to keep.
void __cudaRegisterSurface(void** fatCubinHandle, const surfaceReference* hostVar, const void** deviceAddress,
                           const char* deviceName, int dim, int ext) {
  Runtime& rt = Runtime::get();
  std::lock_guard<std::mutex> lock(rt.mutex);
  Module* module = moduleOf(rt, fatCubinHandle);
  if (!module || !hostVar || dim != 2 || rt.surfaces.count(hostVar)) {
    ++rejectedRegistrations;
    return;
  }
  auto record = std::make_unique<cuda::SurfaceStore>();
  const_cast<surfaceReference*>(hostVar)->store = record.get();
  rt.surfaces[hostVar] = std::move(record);
  module->surfaces.push_back(hostVar);
}

}  // extern "C"
