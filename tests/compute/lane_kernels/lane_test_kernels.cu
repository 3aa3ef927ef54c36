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

// A varying dividend over a uniform divisor, under a varying branch: the lanes
// multiply by the reciprocal only where that is exact for every dividend.
__global__ void lanes_uniform_divisor(float* out, const float* dividends, int width, int count, float divisor) {
  THREAD_XY;
  unsigned int i = y * (unsigned)width + x;
  float v = -1.0f;
  if (x % 7u != 6u) v = dividends[i % (unsigned)count] / divisor;
  out[i] = v;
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

// A fetch whose components go through the same operations with other
// constants, a parameter, and one other operation before one surface write:
// the operations may run on the texels after they are interleaved, the lanes'
// results must not change.
__global__ void lanes_fetch_scaled(int width, int height, float s) {
  THREAD_XY;
  float4 c = tex2D(lane_test_texture, ((float)x + 0.25f) / (float)width, ((float)y + 0.5f) / (float)height);
  c.x = c.x * s + 1.0f;
  c.y = c.y * 0.5f + s;
  c.z = c.z * s + 1.0f;
  c.w = c.w - s;
  surf2Dwrite(c, lane_test_surface, (int)x * 16, y, cudaBoundaryModeZero);
}

// Consecutive texels with a hole in the group's mask: every gap-th thread
// (x % gap == gap - 1) writes nothing.
__global__ void lanes_store_with_gaps(int width, int height, int gap) {
  THREAD_XY;
  if (x % (unsigned)gap == (unsigned)gap - 1u) return;
  float4 c = tex2D(lane_test_texture, ((float)x + 0.5f) / (float)width, ((float)y + 0.5f) / (float)height);
  surf2Dwrite(c, lane_test_surface, (int)x * 16, y, cudaBoundaryModeZero);
}

// Consecutive columns, but odd threads one row further down: no group's writes
// are one row.
__global__ void lanes_store_two_rows(int width, int height) {
  THREAD_XY;
  float4 c = tex2D(lane_test_texture, ((float)x + 0.5f) / (float)width, ((float)y + 0.5f) / (float)height);
  surf2Dwrite(c, lane_test_surface, (int)x * 16, (int)(y + (x & 1u)), cudaBoundaryModeZero);
}

// Rows written from the bottom up: a write past a row's end, into the start of
// the next row, is not written over again by that row's own threads.
__global__ void lanes_store_upward(int width, int height) {
  THREAD_XY;
  float4 c = tex2D(lane_test_texture, ((float)x + 0.5f) / (float)width, ((float)y + 0.5f) / (float)height);
  surf2Dwrite(c, lane_test_surface, (int)x * 16, (int)(gridDim.y * blockDim.y - 1u - y), cudaBoundaryModeZero);
}

// Texels dx columns left and dy rows up of the thread's: groups that start
// before a row or above the surface are consecutive but not inside it.
__global__ void lanes_store_shifted(int width, int height, int dx, int dy) {
  THREAD_XY;
  float4 c = tex2D(lane_test_texture, ((float)x + 0.5f) / (float)width, ((float)y + 0.5f) / (float)height);
  surf2Dwrite(c, lane_test_surface, ((int)x - dx) * 16, (int)y - dy, cudaBoundaryModeZero);
}

// The thread's column in another form and a byte offset made from it in
// another way, one kernel each (in one kernel the optimiser would merge the
// writes into one of a chosen offset): a step of one texel whatever the form
// (one span in place), minus one (backwards), two, and a column that steps by
// one inside a block but leaves a texel out between blocks.
#define LANES_STORE_AT(kernel, offset)                                                                             \
  __global__ void kernel(int width, int height) {                                                                \
    unsigned int x = threadIdx.x + blockDim.x * blockIdx.x;                                                      \
    unsigned int y = blockIdx.y * blockDim.y + threadIdx.y;                                                      \
    float4 c = tex2D(lane_test_texture, ((float)x + 0.5f) / (float)width, ((float)y + 0.5f) / (float)height);    \
    surf2Dwrite(c, lane_test_surface, (int)(offset), y, cudaBoundaryModeZero);                                   \
  }
LANES_STORE_AT(lanes_store_at_shifted_column, x << 4)
LANES_STORE_AT(lanes_store_at_texels_on, 48u + 16u * x - 2u * threadIdx.x + threadIdx.x * 2u)
LANES_STORE_AT(lanes_store_at_backwards, (width - 1 - (int)x) * 16)
LANES_STORE_AT(lanes_store_at_two_apart, (int)x * 32 - 16)
LANES_STORE_AT(lanes_store_at_gaps_between_blocks, (blockIdx.x * (blockDim.x + 1u) + threadIdx.x) * 16u)
#undef LANES_STORE_AT

// A float4 per thread, component by component in no particular order (one of
// them the same for every thread), at slot y * 4 width + width + x * step of
// its row: step 1 puts the threads' float4s side by side, 2 leaves gaps, -1
// runs backwards.  Every skip-th thread stores nothing (skip 0: none).
__global__ void lanes_store_float4(float* out, int width, int step, int skip) {
  THREAD_XY;
  if (skip > 0 && x % (unsigned)skip == (unsigned)skip - 1u) return;
  float* p = out + 4 * ((int)y * 4 * width + width + (int)x * step);
  p[2] = (float)x * 0.5f;
  p[0] = (float)y - (float)x;
  p[3] = (float)width;
  p[1] = (float)(x * 3u + y);
}

// Three consecutive floats per thread (three stores side by side when step is
// 1), then two floats with a gap between them, which are not one run of
// consecutive stores.
__global__ void lanes_store_three_and_apart(float* out, int width, int step) {
  THREAD_XY;
  float* q = out + 3 * ((int)y * 4 * width + width + (int)x * step);
  q[0] = (float)x;
  q[1] = (float)y * 0.25f;
  q[2] = (float)(x + y);
  float* r = out + 12 * width * (int)gridDim.y * (int)blockDim.y + 4 * ((int)y * width + (int)x);
  r[0] = (float)x + 0.5f;
  r[2] = (float)y + 0.75f;
}

// Fetches in a loop whose trip count differs between threads, summed in a
// float4 carried round it; lanes that have left fetch nothing.
__global__ void lanes_fetch_loop(int width, int height, int mode) {
  THREAD_XY;
  float4 sum = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
  for (unsigned int i = 0; i < x % 3u; ++i) {
    float4 c = tex2D(lane_test_texture, ((float)(x + i) + 0.5f) / (float)width, (float)y / (float)height);
    sum.x += c.x;
    sum.y = sum.y * 0.5f + c.y;
    sum.z += c.z * (float)i;
    sum.w = c.w;
  }
  surf2Dwrite(sum, lane_test_surface, (int)x * 16, y, (cudaSurfaceBoundaryMode)mode);
}

// A loop whose trip count differs between threads: the lanes leave it at
// different iterations, each with its own sum (made of values uniform inside).
__global__ void lanes_varying_loop(float* out, int width) {
  THREAD_XY;
  float s = 0.0f;
  for (unsigned int i = 0; i <= x % 5u; ++i) s = s * 0.5f + (float)i;
  out[y * width + x] = s;
}

// No iteration at all for every fourth thread.  Lanes that have left must not
// divide by zero (1000 / (count - i) in the iteration after their last) nor
// load past the table's end (table[4 - count + i], the table ends at a page
// nobody may read).
__global__ void lanes_loop_masked_faults(int* out, const float* table, int width) {
  THREAD_XY;
  int count = (int)(x % 4u);
  int q = 7;
  float s = 0.0f;
  for (int i = 0; i < count; ++i) {
    q += 1000 / (count - i);
    s += table[4 - count + i];
  }
  out[y * width + x] = q + (int)(s * 64.0f);
}

// A varying break beside the trip-count exit: each lane takes out the value of
// the iteration it broke in, or of the last.
__global__ void lanes_loop_break(float* out, int width, int limit) {
  THREAD_XY;
  float v = 1.0f + (float)(x % 7u) * 0.125f;
  int i = 0;
  for (; i < limit; ++i) {
    v = v * 1.5f - (float)y * 0.25f;
    if (v > (float)(x + 2)) break;
  }
  out[y * width + x] = v + (float)(i * 1000);
}

// A varying branch inside a loop with a data-dependent exit: steps of the
// 3n + 1 sequence.
__global__ void lanes_loop_branch(int* out, int width) {
  THREAD_XY;
  unsigned int v = x + 1u + y;
  int steps = 0;
  while (v != 1u) {
    if (v & 1u)
      v = 3u * v + 1u;
    else
      v /= 2u;
    ++steps;
  }
  out[y * width + x] = steps;
}

// A uniform outer loop around a varying inner one; the inner one's result is
// carried by the outer.
__global__ void lanes_nested_loops(float* out, int width, int rows) {
  THREAD_XY;
  float s = 0.0f;
  for (int j = 0; j < rows; ++j) {
    float t = (float)j;
    for (unsigned int k = 0; k < (x + (unsigned)j) % 4u; ++k) t = t * 0.75f + (float)k;
    s = s * 0.5f + t;
  }
  out[y * width + x] = s;
}

// A uniform loop (count from a parameter) entered by the odd threads only, with
// a uniform load in it: with count 0 nothing may touch the table (null then).
__global__ void lanes_uniform_loop(float* out, const float* table, int width, int count) {
  THREAD_XY;
  float s = (float)x;
  if (x & 1u)
    for (int i = 0; i < count; ++i) s = s * table[i] + (float)i;
  out[y * width + x] = s;
}

// Stores inside a loop under its mask: thread x writes x % 4 of its four words,
// the others keep what was there.
__global__ void lanes_loop_store(int* out, int width) {
  THREAD_XY;
  unsigned int n = x % 4u;
  for (unsigned int i = 0; i < n; ++i) out[(y * width + x) * 4u + i] = (int)(x * 16u + i);
}

// Varying loops two deep: a continue, a search that leaves both loops at its
// first hit, and a return from the inner one.
__global__ void lanes_loop_search(int* out, int width, int rounds) {
  THREAD_XY;
  int found = -1;
  for (int a = 0; a < rounds; ++a) {
    if (((int)x + a) % 3 == 0) continue;
    for (int b = 0; b <= a; ++b) {
      int v = (a * 7 + b * 3 + (int)x) % 11;
      if (v == 10) {
        found = a * 16 + b;
        goto done;
      }
      if (v == (int)y + 2) {
        out[y * width + x] = -2 - a * 16 - b;
        return;
      }
    }
  }
done:
  out[y * width + x] = found;
}

// A cycle entered at two blocks (odd threads start in its middle), which is
// not a natural loop: refused, runs the thread loop.
__global__ void lanes_irreducible_loop(float* out, int width, int count) {
  THREAD_XY;
  float s = 1.0f;
  int i = 0;
  if (x & 1u) goto middle;
top:
  s = s * 1.25f;
middle:
  s = s + (float)i;
  if (++i < count + (int)(x % 3u)) goto top;
  out[y * width + x] = s;
}

// A call the lane compiler does not know: refused, runs the thread loop.
__global__ void lanes_unknown_call(float* out, int width) {
  THREAD_XY;
  out[y * width + x] = sinf((float)x * 0.1f);
}
