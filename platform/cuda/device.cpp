// The one device of the software GPU: device 0.
#include <mutex>

#include <cuda_runtime_api.h>

#include "runtime_state.h"

extern "C" {

cudaError_t cudaSetDevice(int device) {
  if (device != 0) return cuda::setLastError(cudaErrorInvalidDevice);
  cuda::Runtime& rt = cuda::Runtime::get();
  std::lock_guard<std::mutex> lock(rt.mutex);
  rt.currentDevice = 0;
  return cudaSuccess;
}

cudaError_t cudaGetDevice(int* device) {
  if (!device) return cuda::setLastError(cudaErrorInvalidValue);
  *device = 0;
  return cudaSuccess;
}

}  // extern "C"
