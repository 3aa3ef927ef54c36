/*
 * Starts the two kernels through the runtime's three-step protocol: configure the call, place each
 * argument at its offset from the header, launch. The order matters because placement and launch
 * apply to the call configured last. Both launchers take their grid from launchGeometry.
 */
#include "compute/kernel_launch.h"

#include "compute/kernels/texture2d.h"

LaunchGeometry launchGeometry(uint32_t width, uint32_t height) {
  // Adding 31 makes the division round up: 1920 x 1080 gives a 60 x 34 grid, whose threads span
  // 1920 x 1088, so threads also start for 8 rows beyond the height.
  return LaunchGeometry{dim3((width + 31) / 32, (height + 31) / 32, 1), dim3(32, 32, 1)};
}

cudaError_t launchKernelCopy(void* devicePointer, int32_t width, int32_t height, size_t pitch) {
  LaunchGeometry geometry = launchGeometry(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  cudaError_t result = cudaConfigureCall(geometry.grid, geometry.block, 0, 0);
  if (result != cudaSuccess) return result;
  unsigned char* surface = static_cast<unsigned char*>(devicePointer);
  namespace p = kernel_copy_parameters;
  if ((result = cudaSetupArgument(&surface, sizeof(surface), p::surface)) != cudaSuccess) return result;
  if ((result = cudaSetupArgument(&width, sizeof(width), p::width)) != cudaSuccess) return result;
  if ((result = cudaSetupArgument(&height, sizeof(height), p::height)) != cudaSuccess) return result;
  if ((result = cudaSetupArgument(&pitch, sizeof(pitch), p::pitch)) != cudaSuccess) return result;
  // The host function's address is the key under which the kernel was registered, so it is passed
  // as a handle and not called here.
  return cudaLaunch(reinterpret_cast<const char*>(&kernel_copy));
}

cudaError_t launchWriteToSurface(int32_t width, int32_t height) {
  LaunchGeometry geometry = launchGeometry(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  cudaError_t result = cudaConfigureCall(geometry.grid, geometry.block, 0, 0);
  if (result != cudaSuccess) return result;
  namespace p = kernel_writetosurface_parameters;
  if ((result = cudaSetupArgument(&width, sizeof(width), p::width)) != cudaSuccess) return result;
  if ((result = cudaSetupArgument(&height, sizeof(height), p::height)) != cudaSuccess) return result;
  return cudaLaunch(reinterpret_cast<const char*>(&kernel_writetosurface));
}
