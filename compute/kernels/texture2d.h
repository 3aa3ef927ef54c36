// Host-side declarations of the device module texture2d (kernels/texture2d.cu):
// its references and the host entries of its kernels.
#pragma once

#include <cstddef>

#include <cuda_runtime.h>

extern texture<float4, 2, cudaReadModeElementType> t0;
extern texture<float4, 2, cudaReadModeElementType> t1;
extern surface<void, 2> output_surface;

void kernel_writetosurface(int width, int height);
void kernel_copy(unsigned char* surface, int width, int height, size_t pitch);
