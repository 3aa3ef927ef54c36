// Lane groups: how kernels compiled by the lane compiler (tools/kernel_lanes)
// run.  A lane-group function runs the threads threadIdx.x = x0 .. x0 + N - 1 of
// one row of a block as one vector of N lanes (32 with AVX-512, 32 or 8 with
// AVX2, 16 or 4 with SSE2); lanes at or past the block's width are off.  A
// group of 64 (AVX-512) runs on across the blocks of a grid row: its lane l is
// thread i = x0 + l of the row of blocks from blockIdx on, i.e. thread
// i % blockDim.x of block blockIdx.x + i / blockDim.x (blockDim.x a power of
// two), and lanes from rowThreads on are off.  It reads the coordinates from the group
// record and calls the runtime's entries below for fetches and surface writes.
#pragma once

#include "vector_types.h"

namespace cuda {
struct TextureFetch;
struct SurfaceStore;
}  // namespace cuda

// The lane compiler reads these fields at fixed byte offsets (0, 12, 24, 36, 48),
// and those of a surface's record (cuda::SurfaceStore: texels, row pitch, row
// bytes, height) at 0, 1, 2 and 3 pointer sizes, to find a span of a row inside
// the surface without a call.
struct cudaLaneGroup {
  uint3 threadIdx;  // x: the thread of lane 0
  uint3 blockIdx;
  uint3 blockDim;
  uint3 gridDim;
  unsigned rowThreads;  // groups across blocks: the threads of the row's blocks from lane 0 on
};

// A compiled kernel's lane-group function: the group, then the kernel's parameters.
template <class Kernel>
struct cudaLaneEntryOf;
template <class... Args>
struct cudaLaneEntryOf<void (*)(Args...)> {
  typedef void (*type)(const cudaLaneGroup* group, Args...);
};

extern "C" {

// Lane l (bit l of mask) fetches at (u[l], v[l]) into out[c * lanes + l] for
// each component c; lanes that are off read zero (4 lanes).
void cudaTex2DLanesFloat4(const cuda::TextureFetch* fetch, const float* u, const float* v, unsigned mask,
                          unsigned lanes, float* out);
// The same for groups whole groups of 8 lanes (out: 8 groups floats per
// component), lanes that are off left unwritten: the call of widths that are
// a multiple of 8.
void cudaTex2DGroupsFloat4(const cuda::TextureFetch* fetch, const float* u, const float* v, unsigned long long mask,
                           unsigned groups, float* out);
// Lane l writes the float4 value[4 l .. 4 l + 3] (the lanes' texels side by
// side, as the lane-group function interleaves them for its own stores) at
// byte x[l] of row y[l], as surf2Dwrite does (faults counted per lane).
void cudaSurf2DWriteLanesFloat4(const cuda::SurfaceStore* store, const float* value, const int* x, const int* y,
                                unsigned long long mask, unsigned lanes, int mode);
// The width lane-group kernels run at: 64, 32, 16, 8 or 4 (64 with AVX-512,
// else 32 with AVX2, else 16, unless a test chose another); 0 runs every
// kernel's scalar thread loop.
unsigned cudaLaneGroupWidth(void);
// Nonzero when the 32 lanes in force are the AVX-512 build's (the CPU has
// avx512f, vl, bw and dq and the program is 64-bit, unless a test chose AVX2);
// also for 64 lanes, whose blocks of widths that are not powers of two run 32.
int cudaLaneGroupsAvx512(void);

}  // extern "C"
