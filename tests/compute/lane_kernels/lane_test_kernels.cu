// Small kernels for the lane compiler's tests, each showing one thing it must
// get right (or refuse).  Compiled both ways, like the program's module: as C++
// with the scalar thread loop, and by the lane compiler.
#include <cmath>

#include <cuda_runtime.h>

texture<float4, 2, cudaReadModeElementType> lane_test_texture;
surface<void, 2> lane_test_surface;

#define THREAD_XY                                               \
  unsigned int x = blockIdx.x * blockDim.x + threadIdx.x;     \
  unsigned int y = blockIdx.y * blockDim.y + threadIdx.y

// Values of uniform origin (the row, the grid, a parameter) mixed with varying ones.
__global__ void lanes_uniform_varying(float* out, int width, float scale) {
  THREAD_XY;
  float row = (float)(y * gridDim.x + blockIdx.y + threadIdx.z) * scale;
  out[y * width + x] = (float)x / 3.0f + row - (float)blockDim.x;
}

// A varying branch with both sides live, one of them branching again.
__global__ void lanes_varying_branch(float* out, int width, int height) {
  THREAD_XY;
  if ((int)y >= height || (int)x >= width) return;
  float v;
  if ((x * 7u + y) % 3u == 0)
    v = (float)x * 0.25f + 1.0f;
  else if (x & 1)
    v = -(float)y / (float)(x + 1);
  else
    v = 100.0f / (float)(x + 3);
  out[y * width + x] = v;
}

// An integer divide that some lanes skip: they must not divide by zero.
__global__ void lanes_guarded_divide(int* out, int width, int zeroAt) {
  THREAD_XY;
  int v = -1;
  int d = (int)x - zeroAt;
  if (d != 0) v = 1000 / d;
  out[y * width + x] = v;
}

// A uniform branch around a uniform load and a gather: with count 0 nothing
// may touch the table (it is null then).
__global__ void lanes_table(float* out, const float* table, int width, int count) {
  THREAD_XY;
  float v = 0.5f;
  if (count > 0) v = table[count - 1] * table[x % (unsigned)count];
  out[y * width + x] = v;
}

// A fetch and a surface write, with no bounds test: writes past the surface
// follow the boundary mode (trap faults the launch).  A step other than 16
// bytes writes texels that are not consecutive.
__global__ void lanes_fetch_store(int width, int height, int step, int mode) {
  THREAD_XY;
  float4 c = tex2D(lane_test_texture, ((float)x + 0.25f) / (float)width, (float)y / (float)height);
  c.y = c.y * 2.0f - c.x;
  surf2Dwrite(c, lane_test_surface, (int)x * step, y, (cudaSurfaceBoundaryMode)mode);
}

// A loop whose trip count differs between threads: refused, runs the thread loop.
__global__ void lanes_varying_loop(float* out, int width) {
  THREAD_XY;
  float s = 0.0f;
  for (unsigned int i = 0; i <= x % 5u; ++i) s = s * 0.5f + (float)i;
  out[y * width + x] = s;
}

// A call the lane compiler does not know: refused, runs the thread loop.
__global__ void lanes_unknown_call(float* out, int width) {
  THREAD_XY;
  out[y * width + x] = sinf((float)x * 0.1f);
}
