// The runtime's side of lane-group kernels: the width, the lane-group fetch and
// the masked lane-group surface write the compiled kernels call.
#include "lane_groups.h"

#include <atomic>

#include <emmintrin.h>

#include <cuda_device_runtime.h>

namespace {

std::atomic<unsigned>& width() {
  static std::atomic<unsigned> w{cuda::cpuRunsEightLanes() ? 8u : 4u};
  return w;
}

// Whether lane l writes byte x[0] + 16 l of row y[0], for every lane.
template <unsigned Lanes>
bool isRowSpan(const int* x, const int* y) {
  const __m128i x0 = _mm_set1_epi32(x[0]), y0 = _mm_set1_epi32(y[0]);
  __m128i same = _mm_cmpeq_epi32(x0, x0);
  for (unsigned l = 0; l < Lanes; l += 4) {
    const __m128i step = _mm_setr_epi32(16 * l, 16 * (l + 1), 16 * (l + 2), 16 * (l + 3));
    __m128i xs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + l));
    __m128i ys = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + l));
    same = _mm_and_si128(same, _mm_and_si128(_mm_cmpeq_epi32(xs, _mm_add_epi32(x0, step)), _mm_cmpeq_epi32(ys, y0)));
  }
  return _mm_movemask_epi8(same) == 0xFFFF;
}

// Lanes consecutive texels from the lanes' components (value[c * Lanes + l]).
template <unsigned Lanes>
void storeTexels(uint8_t* row, const float* value) {
  for (unsigned l = 0; l < Lanes; l += 4) {
    __m128 t0 = _mm_loadu_ps(value + l), t1 = _mm_loadu_ps(value + Lanes + l);
    __m128 t2 = _mm_loadu_ps(value + 2 * Lanes + l), t3 = _mm_loadu_ps(value + 3 * Lanes + l);
    _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
    _mm_storeu_ps(reinterpret_cast<float*>(row + 16 * l), t0);
    _mm_storeu_ps(reinterpret_cast<float*>(row + 16 * (l + 1)), t1);
    _mm_storeu_ps(reinterpret_cast<float*>(row + 16 * (l + 2)), t2);
    _mm_storeu_ps(reinterpret_cast<float*>(row + 16 * (l + 3)), t3);
  }
}

// The whole group as one span of a row, when it is one (every lane on, 4 or 8
// lanes, consecutive texels of one row inside the surface).
template <unsigned Lanes>
bool storeSpan(const cuda::SurfaceStore* store, const float* value, const int* x, const int* y) {
  if (x[0] < 0 || y[0] < 0 || y[0] >= store->height || static_cast<size_t>(x[0]) + 16u * Lanes > store->rowBytes ||
      !isRowSpan<Lanes>(x, y))
    return false;
  storeTexels<Lanes>(store->texels + static_cast<size_t>(y[0]) * store->rowPitch + static_cast<size_t>(x[0]), value);
  return true;
}

}  // namespace

namespace cuda {

bool cpuRunsEightLanes() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

unsigned setLaneGroupWidth(unsigned w) {
  if (w == 8 && !cpuRunsEightLanes()) w = 4;
  if (w != 0 && w != 4 && w != 8) w = 4;
  width().store(w, std::memory_order_relaxed);
  return w;
}

}  // namespace cuda

extern "C" {

unsigned cudaLaneGroupWidth(void) { return width().load(std::memory_order_relaxed); }

// The texture unit's lane-group fetch, bit for bit what tex2D gives thread by
// thread.  Lanes that are off read zero, as an unbound reference does.
void cudaTex2DLanesFloat4(const cuda::TextureFetch* fetch, const float* u, const float* v, unsigned mask,
                          unsigned lanes, float* out) {
  const unsigned all = (1u << lanes) - 1;
  mask &= all;
  if (mask != all || !fetch || !fetch->bound)
    for (unsigned i = 0; i < 4 * lanes; ++i) out[i] = 0.0f;
  if (!fetch || !fetch->bound || mask == 0) return;
  if (lanes == gpu::kLaneGroup) {
    fetch->lanes.fetch(u, v, mask, out, lanes);
    return;
  }
  // The fetch reads a whole group's coordinates: narrower groups are widened.
  float wideU[gpu::kLaneGroup] = {}, wideV[gpu::kLaneGroup] = {};
  for (unsigned l = 0; l < lanes; ++l) wideU[l] = u[l], wideV[l] = v[l];
  fetch->lanes.fetch(wideU, wideV, mask, out, lanes);
}

// A group whose lanes are all on and write consecutive texels of one row inside
// the surface is stored as whole texels; any other goes lane by lane.
void cudaSurf2DWriteLanesFloat4(const cuda::SurfaceStore* store, const float* value, const int* x, const int* y,
                                unsigned mask, unsigned lanes, int mode) {
  const unsigned all = (1u << lanes) - 1;
  if (mask == all && store && store->texels &&
      (lanes == 8 ? storeSpan<8>(store, value, x, y) : lanes == 4 && storeSpan<4>(store, value, x, y)))
    return;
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
