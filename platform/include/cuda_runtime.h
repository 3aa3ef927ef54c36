// The CUDA runtime for the software GPU: the C interface, and the device-side
// declarations that kernels compiled as C++ use (texture<>, surface<>, tex2D,
// surf2Dwrite, threadIdx, ...).
#pragma once

#include "cuda_runtime_api.h"
#include "cuda_device_runtime.h"
