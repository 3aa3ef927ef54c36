// The host code a CUDA compiler emits for texture2d.cu: the module image (for the
// software GPU, a table of the kernels' block entries under their mangled names)
// and its registration from a static initialiser, undone at exit.
//
// With CUDA_LANE_KERNELS (compute/lane_kernels.cmake) each kernel runs the lane
// compiler's lane-group function where it has one.
//
// The build includes it into texture2d.cu's own translation unit (-include), as a
// CUDA compiler compiles its host stub together with the module: each block entry
// then runs its kernel inlined into the thread loop.  Include it nowhere else.
#pragma once

#include <cstdlib>

#include <cuda_module_image.h>
#include <cuda_runtime.h>

#include "texture2d.h"

namespace {

// The names encode the parameter types; a 32-bit size_t is "j" where the 64-bit
// one is "y".
constexpr const char* kWriteToSurfaceName = "_Z21kernel_writetosurfaceii";
constexpr const char* kCopyName = sizeof(size_t) == 8 ? "_Z11kernel_copyPhiiy" : "_Z11kernel_copyPhiij";

#if defined(CUDA_LANE_KERNELS)
// The lane compiler's functions for each kernel (null where it kept the thread loop).
#define LANE_ENTRIES(kernel)                                                           \
  extern "C" const cudaLaneEntryOf<decltype(&kernel)>::type kernel##_lanes64_avx512; \
  extern "C" const cudaLaneEntryOf<decltype(&kernel)>::type kernel##_lanes32_avx512; \
  extern "C" const cudaLaneEntryOf<decltype(&kernel)>::type kernel##_lanes32;        \
  extern "C" const cudaLaneEntryOf<decltype(&kernel)>::type kernel##_lanes16;        \
  extern "C" const cudaLaneEntryOf<decltype(&kernel)>::type kernel##_lanes8;         \
  extern "C" const cudaLaneEntryOf<decltype(&kernel)>::type kernel##_lanes4;
LANE_ENTRIES(kernel_writetosurface)
LANE_ENTRIES(kernel_copy)
#undef LANE_ENTRIES
#define BLOCK_ENTRY(kernel) \
  cudaRunKernelLaneGroups<&kernel, &kernel##_lanes64_avx512, &kernel##_lanes32_avx512, &kernel##_lanes32,   \
                          &kernel##_lanes16, &kernel##_lanes8, &kernel##_lanes4>
#else
#define BLOCK_ENTRY(kernel) cudaRunKernelBlocks<&kernel>
#endif

const cudaModuleKernel kKernels[] = {
    {kWriteToSurfaceName, BLOCK_ENTRY(kernel_writetosurface), cudaKernelParameterBytes<&kernel_writetosurface>()},
    {kCopyName, BLOCK_ENTRY(kernel_copy), cudaKernelParameterBytes<&kernel_copy>()},
};
#undef BLOCK_ENTRY

const cudaModuleImage kImage = {cudaModuleImageMagic, cudaModuleImageVersion, "texture2d",
                                sizeof(kKernels) / sizeof(kKernels[0]), kKernels};

void** moduleHandle = nullptr;

void unregisterModule() { __cudaUnregisterFatBinary(moduleHandle); }

struct ModuleRegistration {
  ModuleRegistration() {
    moduleHandle = __cudaRegisterFatBinary(const_cast<cudaModuleImage*>(&kImage));
    std::atexit(unregisterModule);
    __cudaRegisterFunction(moduleHandle, reinterpret_cast<const char*>(&kernel_writetosurface),
                           const_cast<char*>(kWriteToSurfaceName), kWriteToSurfaceName, -1, nullptr, nullptr,
                           nullptr, nullptr, nullptr);
    __cudaRegisterFunction(moduleHandle, reinterpret_cast<const char*>(&kernel_copy), const_cast<char*>(kCopyName),
                           kCopyName, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    __cudaRegisterTexture(moduleHandle, &t0, reinterpret_cast<const void**>(const_cast<char*>("t0")), "t0", 2, 0, 0);
    __cudaRegisterTexture(moduleHandle, &t1, reinterpret_cast<const void**>(const_cast<char*>("t1")), "t1", 2, 0, 0);
    __cudaRegisterSurface(moduleHandle, &output_surface,
                          reinterpret_cast<const void**>(const_cast<char*>("output_surface")), "output_surface", 2, 0);
  }
};

ModuleRegistration registration;

}  // namespace
