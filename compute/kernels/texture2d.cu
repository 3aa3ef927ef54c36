// The device module texture2d: one step of the iterated 2 x 2 filter, and the
// resampling copy into a pitched float4 buffer.  Both read the texture reference
// t0 at u = x / width, v = y / height: with the bind settings (normalized, linear,
// wrap) and an image of the grid's size that is the corner shared by four texels,
// so the fetch returns their average.

#include <cuda_runtime.h>

texture<float4, 2, cudaReadModeElementType> t0;
texture<float4, 2, cudaReadModeElementType> t1;
surface<void, 2> output_surface;

__global__ void kernel_writetosurface(int width, int height) {
  unsigned int x = blockIdx.x * blockDim.x + threadIdx.x;
  unsigned int y = blockIdx.y * blockDim.y + threadIdx.y;
  if ((int)y >= height || (int)x >= width) return;

  float4 c = tex2D(t0, (float)x / (float)width, (float)y / (float)height);
  c.x *= 0.9998f;
  c.y *= 0.9998f;
  c.z *= 0.9998f;
  c.w *= 0.9998f;
  surf2Dwrite(c, output_surface, x * 16, y, cudaBoundaryModeZero);
}

__global__ void kernel_copy(unsigned char* surface, int width, int height, size_t pitch) {
  unsigned int x = blockIdx.x * blockDim.x + threadIdx.x;
  unsigned int y = blockIdx.y * blockDim.y + threadIdx.y;
  if ((int)y >= height || (int)x >= width) return;

  float4 c = tex2D(t0, (float)x / (float)width, (float)y / (float)height);
  float* pixel = (float*)(surface + y * pitch) + 4 * x;
  pixel[0] = c.x;
  pixel[1] = c.y;
  pixel[2] = c.z;
  pixel[3] = c.w;
}
