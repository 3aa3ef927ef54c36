// The runtime's error state and its one table of error texts.
#include <cuda_runtime_api.h>

#include "runtime_state.h"

namespace cuda {
namespace {

struct ErrorText {
  cudaError_t code;
  const char* text;
};

// Searched from the top by code, so the order of rows matters only if a code appears twice.
const ErrorText kErrorTexts[] = {
    {cudaSuccess, "no error"},
    {cudaErrorMissingConfiguration, "launch without a configuration (cudaConfigureCall missing)"},
    {cudaErrorMemoryAllocation, "out of device memory"},
    {cudaErrorInitializationError, "the runtime could not be initialised"},
    {cudaErrorLaunchFailure, "a kernel made an invalid surface or texture access"},
    {cudaErrorPriorLaunchFailure, "an earlier launch failed"},
    {cudaErrorLaunchTimeout, "the launch timed out"},
    {cudaErrorLaunchOutOfResources, "the launch needs more resources than the device has"},
    {cudaErrorInvalidDeviceFunction, "no registered kernel has this host entry"},
    {cudaErrorInvalidConfiguration, "invalid launch configuration (grid, block or shared memory size)"},
    {cudaErrorInvalidDevice, "invalid device ordinal"},
    {cudaErrorInvalidValue, "an argument is invalid"},
    {cudaErrorInvalidPitchValue, "a pitch is smaller than the row it must hold"},
    {cudaErrorInvalidSymbol, "invalid device symbol"},
    {cudaErrorMapBufferObjectFailed, "the graphics resource could not be mapped"},
    {cudaErrorUnmapBufferObjectFailed, "the graphics resource could not be unmapped"},
    {cudaErrorInvalidHostPointer, "invalid host pointer"},
    {cudaErrorInvalidDevicePointer, "the pointer is not device memory"},
    {cudaErrorInvalidTexture, "the texture reference is not registered"},
    {cudaErrorInvalidTextureBinding, "the texture reference cannot be bound to this memory"},
    {cudaErrorInvalidChannelDescriptor, "unsupported or mismatched channel descriptor"},
    {cudaErrorInvalidMemcpyDirection, "invalid copy direction"},
    {cudaErrorInvalidFilterSetting, "the filter mode is not valid for this texture"},
    {cudaErrorInvalidNormSetting, "the read mode is not valid for this texture"},
    {cudaErrorUnknown, "unknown error"},
    {cudaErrorInvalidResourceHandle, "invalid resource handle"},
    {cudaErrorNotReady, "the work is not complete yet"},
    {cudaErrorInsufficientDriver, "the driver is older than the runtime"},
    {cudaErrorSetOnActiveProcess, "the device cannot be set once it is active"},
    {cudaErrorInvalidSurface, "the surface reference is not registered"},
    {cudaErrorNoDevice, "no device of the runtime drives this Direct3D device"},
    {cudaErrorStartupFailure, "the runtime failed to start"},
};

// One slot per thread: a failure is seen only by the thread whose call failed, and access needs no
// lock.
thread_local cudaError_t lastError = cudaSuccess;

}  // namespace

// Returns a reference, so cudaGetLastError can clear the slot directly; setLastError could not do
// that, since it ignores cudaSuccess.
cudaError_t& lastErrorSlot() { return lastError; }

// Only failures are stored, so a later success does not hide an earlier error, while a newer
// failure replaces it. The code is handed back unchanged, which lets a call record and return its
// error in one statement.
cudaError_t setLastError(cudaError_t error) {
  if (error != cudaSuccess) lastError = error;
  return error;
}

}  // namespace cuda

extern "C" {

// Reading clears the slot: after a call failed with cudaErrorInvalidValue, the first query returns
// that code and a second one cudaSuccess, unless another call failed in between.
cudaError_t cudaGetLastError(void) {
  cudaError_t error = cuda::lastErrorSlot();
  cuda::lastErrorSlot() = cudaSuccess;
  return error;
}

// Leaves the slot as it is, so repeated peeks give the same code until it is fetched or replaced.
cudaError_t cudaPeekAtLastError(void) { return cuda::lastErrorSlot(); }

// The result is a string literal, valid for the whole run and not to be freed. A code without a
// row gets the fallback text, so the result is never null.
const char* cudaGetErrorString(cudaError_t error) {
  for (const auto& entry : cuda::kErrorTexts)
    if (entry.code == error) return entry.text;
  return "unrecognised error code";
}

}  // extern "C"
