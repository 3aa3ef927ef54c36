// Host code of the runtime tests' module: its image and registration, compiled
// into test_module.cu's translation unit (-include) as a compiler's host stub is.
#pragma once

#include "test_module.h"

#include <cuda_module_image.h>

namespace {

// Describes the four test kernels as a module image and registers them, with two textures and a
// surface, under one shared handle. registerTestModule does the work on its first call and then
// returns the stored handle until unregisterTestModule clears it.
const cudaModuleKernel kKernels[] = {
    {"fetch_at", cudaRunKernelBlocks<&fetch_at>, cudaKernelParameterBytes<&fetch_at>()},
    {"fetch_scalar_at", cudaRunKernelBlocks<&fetch_scalar_at>, cudaKernelParameterBytes<&fetch_scalar_at>()},
    {"record_coordinates", cudaRunKernelBlocks<&record_coordinates>,
     cudaKernelParameterBytes<&record_coordinates>()},
    {"write_surface", cudaRunKernelBlocks<&write_surface>, cudaKernelParameterBytes<&write_surface>()},
};
// The 4 must match the number of entries in kKernels; change both together.
const cudaModuleImage kImage = {cudaModuleImageMagic, cudaModuleImageVersion, "runtime_tests", 4, kKernels};

void** handle = nullptr;

// Registers the kernel's own address as its key, the same address that launchKernel later hands to
// cudaLaunch. The name must match the entry in kKernels.
template <class K>
void registerKernel(K* kernel, const char* name) {
  __cudaRegisterFunction(handle, reinterpret_cast<const char*>(kernel), const_cast<char*>(name), name, -1, nullptr,
                         nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void** registerTestModule() {
  if (handle) return handle;
  handle = __cudaRegisterFatBinary(const_cast<cudaModuleImage*>(&kImage));
  registerKernel(&fetch_at, "fetch_at");
  registerKernel(&fetch_scalar_at, "fetch_scalar_at");
  registerKernel(&record_coordinates, "record_coordinates");
  registerKernel(&write_surface, "write_surface");
  __cudaRegisterTexture(handle, &testTexture, nullptr, "testTexture", 2, 0, 0);
  __cudaRegisterTexture(handle, &testScalarTexture, nullptr, "testScalarTexture", 2, 0, 0);
  __cudaRegisterSurface(handle, &testSurface, nullptr, "testSurface", 2, 0);
  return handle;
}

void unregisterTestModule() {
  if (!handle) return;
  __cudaUnregisterFatBinary(handle);
  // Without this reset the next registerTestModule would return the handle just unregistered.
  handle = nullptr;
}
