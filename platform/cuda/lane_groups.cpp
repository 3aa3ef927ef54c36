// The runtime's side of lane-group kernels: the width, the lane-group fetch and
// the masked lane-group surface write the compiled kernels call.
#include "lane_groups.h"

#include <atomic>
#include <cstdint>

#include <cuda_device_runtime.h>

namespace {

struct Build {
  unsigned width;
  cuda::LaneIsa isa;
};

bool cpuRuns(const Build& b) {
  switch (b.isa) {
    case cuda::LaneIsa::Sse2: return b.width == 4 || b.width == 16;
    case cuda::LaneIsa::Avx2: return (b.width == 8 || b.width == 32) && cuda::cpuRunsAvx2LaneGroups();
    case cuda::LaneIsa::Avx512: return (b.width == 32 || b.width == 64) && cuda::cpuRunsAvx512LaneGroups();
  }
  return false;
}

// The best build of a width the CPU runs (the width must be one it has).
Build bestOf(unsigned width) {
  if ((width == 32 || width == 64) && cuda::cpuRunsAvx512LaneGroups()) return {width, cuda::LaneIsa::Avx512};
  return {width, width == 8 || width == 32 ? cuda::LaneIsa::Avx2 : cuda::LaneIsa::Sse2};
}

// 64 lanes with AVX-512 (the rows of two blocks of 32 threads side by side are
// one call, its fetch one texture-unit call of eight groups along the row), 32
// with AVX2 (a block row of 32 threads is one call, its fetch four groups),
// else 16.
unsigned defaultWidth() {
  if (cuda::cpuRunsAvx512LaneGroups()) return 64u;
  return cuda::cpuRunsAvx2LaneGroups() ? 32u : 16u;
}

// The build in force: its width, and whether the 32 lanes are AVX-512's.
std::atomic<unsigned>& width() {
  static std::atomic<unsigned> w{defaultWidth()};
  return w;
}
std::atomic<bool>& avx512() {
  static std::atomic<bool> on{bestOf(defaultWidth()).isa == cuda::LaneIsa::Avx512};
  return on;
}

uint64_t allLanes(unsigned lanes) { return lanes >= 64 ? ~0ull : (1ull << lanes) - 1; }

}  // namespace

namespace cuda {

bool cpuRunsAvx2LaneGroups() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

bool cpuRunsAvx512LaneGroups() {
#if defined(__x86_64__)
  static const bool avx512 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512dq");
  return avx512;
#else
  return false;
#endif
}

bool setLaneGroups(unsigned w, LaneIsa isa) {
  const Build b{w, isa};
  if (!cpuRuns(b)) return false;
  width().store(w, std::memory_order_relaxed);
  avx512().store(isa == LaneIsa::Avx512, std::memory_order_relaxed);
  return true;
}

unsigned setLaneGroupWidth(unsigned w) {
  if (w == 64 && !cpuRunsAvx512LaneGroups()) w = 32;
  if (w == 8 && !cpuRunsAvx2LaneGroups()) w = 4;
  if (w == 32 && !cpuRunsAvx2LaneGroups()) w = 16;
  if (w != 0 && w != 4 && w != 8 && w != 16 && w != 32 && w != 64) w = 4;
  const Build b = bestOf(w);
  width().store(w, std::memory_order_relaxed);
  avx512().store(w != 0 && b.isa == LaneIsa::Avx512, std::memory_order_relaxed);
  return w;
}

unsigned defaultLaneGroupWidth() { return defaultWidth(); }

LaneIsa laneGroupIsa() {
  const unsigned w = width().load(std::memory_order_relaxed);
  if (avx512().load(std::memory_order_relaxed)) return LaneIsa::Avx512;
  return w == 8 || w == 32 ? LaneIsa::Avx2 : LaneIsa::Sse2;
}

}  // namespace cuda

extern "C" {

unsigned cudaLaneGroupWidth(void) { return width().load(std::memory_order_relaxed); }

int cudaLaneGroupsAvx512(void) { return avx512().load(std::memory_order_relaxed) ? 1 : 0; }

// The texture unit's lane-group fetch, bit for bit what tex2D gives thread by
// thread.  Lanes that are off read zero, as an unbound reference does.  A group
// of 8, 16 or 32 lanes is one call over its groups of 8 (the spans are read after
// all coordinates are split).
void cudaTex2DLanesFloat4(const cuda::TextureFetch* fetch, const float* u, const float* v, unsigned mask,
                          unsigned lanes, float* out) {
  const unsigned all = static_cast<unsigned>(allLanes(lanes));
  mask &= all;
  if (mask != all || !fetch || !fetch->bound)
    for (unsigned i = 0; i < 4 * lanes; ++i) out[i] = 0.0f;
  if (!fetch || !fetch->bound || mask == 0) return;
  if (lanes % gpu::kLaneGroup == 0) {
    fetch->lanes.fetchGroups(u, v, mask, static_cast<int>(lanes / gpu::kLaneGroup), out, lanes);
    return;
  }
  // The fetch reads a whole group's coordinates: narrower groups are widened.
  float wideU[gpu::kLaneGroup] = {}, wideV[gpu::kLaneGroup] = {};
  for (unsigned l = 0; l < lanes; ++l) wideU[l] = u[l], wideV[l] = v[l];
  fetch->lanes.fetch(wideU, wideV, mask, out, lanes);
}

// groups whole groups of 8 lanes (lane l: bit l of mask) straight to the
// texture unit, out holding 8 groups floats per component.  Lanes that are off
// are left as they were: the lane-group functions that call this never use
// them.
void cudaTex2DGroupsFloat4(const cuda::TextureFetch* fetch, const float* u, const float* v, unsigned long long mask,
                           unsigned groups, float* out) {
  if (fetch && fetch->bound) {
    fetch->lanes.fetchGroups(u, v, mask, static_cast<int>(groups), out, static_cast<ptrdiff_t>(groups) * gpu::kLaneGroup);
    return;
  }
  for (unsigned i = 0; i < 4 * gpu::kLaneGroup * groups; ++i) out[i] = 0.0f;
}

// Lane by lane: the lane-group functions store the groups that write one span
// of a row inside the surface themselves (reading the record's fields) and call
// this for every other.
void cudaSurf2DWriteLanesFloat4(const cuda::SurfaceStore* store, const float* value, const int* x, const int* y,
                                unsigned long long mask, unsigned lanes, int mode) {
  mask &= allLanes(lanes);
  for (unsigned l = 0; l < lanes; ++l) {
    if (!(mask & (1ull << l))) continue;
    uint8_t* texel = cuda::device::surfaceTexel(store, sizeof(float4), x[l], y[l],
                                                static_cast<enum cudaSurfaceBoundaryMode>(mode));
    if (!texel) continue;
    __builtin_memcpy(texel, value + 4 * l, sizeof(float4));
  }
}

}  // extern "C"
