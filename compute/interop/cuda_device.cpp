/*
 * Selects CUDA device 0 and hands it the window's Direct3D device, which must exist before this
 * runs.
 */
#include "compute/interop/cuda_device.h"

#include <cstdint>
#include <ostream>

#include <cuda_d3d11_interop.h>
#include <cuda_runtime.h>

#include "app/app_window.h"
#include "foundation/log_stream.h"

void initCudaDevice() {
  cudaSetDevice(0);
  cudaD3D11SetDirect3DDevice(appWindow.device, -1);
  logStream << std::endl << "setDev: " << static_cast<int32_t>(cudaGetLastError());
}
