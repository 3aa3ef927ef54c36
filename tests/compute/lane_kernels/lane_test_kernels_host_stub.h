// Host code of the test module: its image, every kernel's block entry running
// the lane-group functions, and the registration (by the kernels' plain names).
// Included into lane_test_kernels.cu's own translation unit only.
#pragma once

#include <cstdlib>

#include <cuda_module_image.h>
#include <cuda_runtime.h>

#include "lane_test_kernels.h"

namespace {

// Builds one table row: the name as a string, the block entry, and the parameter size. The
// template arguments are the addresses of the entry pointers, not their values, so a row compiles
// the same way for a kernel whose entries are null.
#define LANE_TEST_IMAGE_ENTRY(kernel)                                                                       \
  {#kernel,                                                                                                 \
   cudaRunKernelLaneGroups<&kernel, &kernel##_lanes64_avx512, &kernel##_lanes32_avx512, &kernel##_lanes32, \
                           &kernel##_lanes16, &kernel##_lanes8, &kernel##_lanes4>,                          \
   cudaKernelParameterBytes<&kernel>()},
const cudaModuleKernel kLaneTestKernels[] = {LANE_TEST_KERNELS(LANE_TEST_IMAGE_ENTRY)};
#undef LANE_TEST_IMAGE_ENTRY

// The row count is computed from the array, so it follows the kernel list. The image only points
// at the table, which therefore needs static lifetime.
const cudaModuleImage kLaneTestImage = {cudaModuleImageMagic, cudaModuleImageVersion, "lane_test_kernels",
                                        sizeof(kLaneTestKernels) / sizeof(kLaneTestKernels[0]), kLaneTestKernels};

// Kept at namespace scope because an atexit handler takes no arguments and could not be passed the
// handle.
void** laneTestHandle = nullptr;

void unregisterLaneTestModule() { __cudaUnregisterFatBinary(laneTestHandle); }

struct LaneTestRegistration {
  LaneTestRegistration() {
    laneTestHandle = __cudaRegisterFatBinary(const_cast<cudaModuleImage*>(&kLaneTestImage));
    std::atexit(unregisterLaneTestModule);
// The host function's address identifies the kernel at launch, and the #kernel string matches the
// name in its image row.
#define LANE_TEST_REGISTER(kernel)                                                                          \
  __cudaRegisterFunction(laneTestHandle, reinterpret_cast<const char*>(&kernel), const_cast<char*>(#kernel), \
                         #kernel, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    LANE_TEST_KERNELS(LANE_TEST_REGISTER)
#undef LANE_TEST_REGISTER
    __cudaRegisterTexture(laneTestHandle, &lane_test_texture, nullptr, "lane_test_texture", 2, 1, 0);
    __cudaRegisterSurface(laneTestHandle, &lane_test_surface, nullptr, "lane_test_surface", 2, 0);
  }
};

// Its constructor registers the module during static initialization. Being defined last, it runs
// after the table, image and handle above are initialized.
LaneTestRegistration laneTestRegistration;

}  // namespace
