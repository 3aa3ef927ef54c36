// The runtime's side of lane-group kernels: the width, the lane-group fetch and
// the masked lane-group surface write the compiled kernels call.
#include "lane_groups.h"

#include <atomic>

#include <emmintrin.h>

#include <cuda_device_runtime.h>

namespace {

// 32 lanes with AVX2 (a block row of 32 threads is one call, its fetch four
// groups of the texture unit's), else 16.
unsigned defaultWidth() { return cuda::cpuRunsAvx2LaneGroups() ? 32u : 16u; }

std::atomic<unsigned>& width() {
  static std::atomic<unsigned> w{defaultWidth()};
  return w;
}

unsigned allLanes(unsigned lanes) { return lanes >= 32 ? ~0u : (1u << lanes) - 1; }

// Whether lanes 0 .. count - 1 write bytes x[0] + 16 l of row y[0] (x and y are
// read in whole fours).
bool isRowSpan(const int* x, const int* y, unsigned count) {
  const __m128i y0 = _mm_set1_epi32(y[0]), advance = _mm_set1_epi32(64);
  __m128i expected = _mm_add_epi32(_mm_set1_epi32(x[0]), _mm_setr_epi32(0, 16, 32, 48));
  __m128i same = _mm_cmpeq_epi32(y0, y0);
  for (unsigned l = 0; l < count; l += 4) {
    __m128i xs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + l));
    __m128i ys = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + l));
    __m128i here = _mm_and_si128(_mm_cmpeq_epi32(xs, expected), _mm_cmpeq_epi32(ys, y0));
    if (count - l < 4) {  // lanes past count are off: whatever they hold passes
      const __m128i last = _mm_set1_epi32(static_cast<int>(count - l - 1));
      here = _mm_or_si128(here, _mm_cmpgt_epi32(_mm_setr_epi32(0, 1, 2, 3), last));
    }
    same = _mm_and_si128(same, here);
    expected = _mm_add_epi32(expected, advance);
  }
  return _mm_movemask_epi8(same) == 0xFFFF;
}

// Lanes 0 .. count - 1 as consecutive texels from the lanes' components
// (value[c * lanes + l]): whole fours transposed, the rest one by one.
void storeTexels(uint8_t* row, const float* value, unsigned lanes, unsigned count) {
  unsigned l = 0;
  for (; l + 4 <= count; l += 4) {
    __m128 t0 = _mm_loadu_ps(value + l), t1 = _mm_loadu_ps(value + lanes + l);
    __m128 t2 = _mm_loadu_ps(value + 2 * lanes + l), t3 = _mm_loadu_ps(value + 3 * lanes + l);
    _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
    _mm_storeu_ps(reinterpret_cast<float*>(row + 16 * l), t0);
    _mm_storeu_ps(reinterpret_cast<float*>(row + 16 * (l + 1)), t1);
    _mm_storeu_ps(reinterpret_cast<float*>(row + 16 * (l + 2)), t2);
    _mm_storeu_ps(reinterpret_cast<float*>(row + 16 * (l + 3)), t3);
  }
  for (; l < count; ++l) {
    float4 t{value[l], value[lanes + l], value[2 * lanes + l], value[3 * lanes + l]};
    __builtin_memcpy(row + 16 * l, &t, sizeof t);
  }
}

// The lanes that are on as one span of a row, when they are one: lanes
// 0 .. count - 1 on (a group cut by the block's width or a bounds test) writing
// consecutive texels of one row inside the surface.
bool storeSpan(const cuda::SurfaceStore* store, const float* value, const int* x, const int* y, unsigned mask,
               unsigned lanes) {
  if (mask == 0 || (mask & (mask + 1)) != 0) return false;  // not lanes 0 .. count - 1
  const unsigned count = 32u - static_cast<unsigned>(__builtin_clz(mask));
  if (x[0] < 0 || y[0] < 0 || y[0] >= store->height || static_cast<size_t>(x[0]) + 16u * count > store->rowBytes ||
      !isRowSpan(x, y, count))
    return false;
  storeTexels(store->texels + static_cast<size_t>(y[0]) * store->rowPitch + static_cast<size_t>(x[0]), value, lanes,
              count);
  return true;
}

}  // namespace

namespace cuda {

bool cpuRunsAvx2LaneGroups() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

unsigned setLaneGroupWidth(unsigned w) {
  if (w == 8 && !cpuRunsAvx2LaneGroups()) w = 4;
  if (w == 32 && !cpuRunsAvx2LaneGroups()) w = 16;
  if (w != 0 && w != 4 && w != 8 && w != 16 && w != 32) w = 4;
  width().store(w, std::memory_order_relaxed);
  return w;
}

unsigned defaultLaneGroupWidth() { return defaultWidth(); }

}  // namespace cuda

extern "C" {

unsigned cudaLaneGroupWidth(void) { return width().load(std::memory_order_relaxed); }

// The texture unit's lane-group fetch, bit for bit what tex2D gives thread by
// thread.  Lanes that are off read zero, as an unbound reference does.  A group
// of 8, 16 or 32 lanes is one call over its groups of 8 (the spans are read after
// all coordinates are split).
void cudaTex2DLanesFloat4(const cuda::TextureFetch* fetch, const float* u, const float* v, unsigned mask,
                          unsigned lanes, float* out) {
  const unsigned all = allLanes(lanes);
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

unsigned char* cudaSurf2DSpanFloat4(const cuda::SurfaceStore* store, int x, int y, unsigned count) {
  if (!store || !store->texels || x < 0 || y < 0 || y >= store->height ||
      static_cast<size_t>(x) + 16u * static_cast<size_t>(count) > store->rowBytes)
    return nullptr;
  return store->texels + static_cast<size_t>(y) * store->rowPitch + static_cast<size_t>(x);
}

// Lanes 0 .. n - 1 on, writing consecutive texels of one row inside the surface,
// are stored as whole texels; any other group goes lane by lane.
void cudaSurf2DWriteLanesFloat4(const cuda::SurfaceStore* store, const float* value, const int* x, const int* y,
                                unsigned mask, unsigned lanes, int mode) {
  mask &= allLanes(lanes);
  if (store && store->texels && storeSpan(store, value, x, y, mask, lanes)) return;
  for (unsigned l = 0; l < lanes; ++l) {
    if (!(mask & (1u << l))) continue;
    uint8_t* texel = cuda::device::surfaceTexel(store, sizeof(float4), x[l], y[l],
                                                static_cast<enum cudaSurfaceBoundaryMode>(mode));
    if (!texel) continue;
    float4 t{value[l], value[lanes + l], value[2 * lanes + l], value[3 * lanes + l]};
    __builtin_memcpy(texel, &t, sizeof t);
  }
}

}  // extern "C"
