// The device side as the lane compiler (tools/kernel_lanes) reads it: a kernel
// compiled to LLVM IR against these declarations refers to the coordinates as
// plain globals and fetches and stores through C-linkage calls, which the
// compiler replaces by lane-group code.  Included only by cuda_device_runtime.h
// when CUDA_LANE_COMPILER_IR is defined; never part of the program's own build.
#pragma once

// Loads of .x, .y and .z of these are what the compiler rewrites: threadIdx.x
// becomes the lane's thread, the rest the lane group's uniform values.
extern const uint3 threadIdx;
extern const uint3 blockIdx;
extern const uint3 blockDim;
extern const uint3 gridDim;

typedef float cudaLaneFloat4 __attribute__((vector_size(16)));

extern "C" {
// One thread's fetch of a float4 texture, by the reference's fetch record.
cudaLaneFloat4 cudaLaneTex2DFloat4(const cuda::TextureFetch* fetch, float u, float v);
// One thread's float4 surface write; x is a byte offset into the row.
void cudaLaneSurf2DWriteFloat4(cudaLaneFloat4 value, const cuda::SurfaceStore* store, int x, int y, int mode);
}

// Other element types are declared but not defined: a kernel using them is a
// call the compiler does not know, and runs as a scalar loop.
template <class T>
T tex2D(const texture<T, 2, cudaReadModeElementType>& ref, float x, float y);

inline float4 tex2D(const texture<float4, 2, cudaReadModeElementType>& ref, float x, float y) {
  cudaLaneFloat4 t = cudaLaneTex2DFloat4(ref.fetch, x, y);
  return float4{t[0], t[1], t[2], t[3]};
}

template <class T>
void surf2Dwrite(T value, const surface<void, 2>& ref, int x, int y,
                 enum cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap);

inline void surf2Dwrite(float4 value, const surface<void, 2>& ref, int x, int y,
                        enum cudaSurfaceBoundaryMode mode = cudaBoundaryModeTrap) {
  cudaLaneSurf2DWriteFloat4(cudaLaneFloat4{value.x, value.y, value.z, value.w}, ref.store, x, y, mode);
}
