// The runtime's side of lane-group kernels: the width, the lane-group fetch and
// the masked lane-group surface write the compiled kernels call.
#include "lane_groups.h"

#include <atomic>

#include <cuda_device_runtime.h>

namespace {

std::atomic<unsigned>& width() {
  static std::atomic<unsigned> w{cuda::cpuRunsEightLanes() ? 8u : 4u};
  return w;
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

// Each lane through the texture unit's one-texel fetch, as tex2D does.
void cudaTex2DLanesFloat4(const cuda::TextureFetch* fetch, const float* u, const float* v, unsigned mask,
                          unsigned lanes, float* out) {
  const bool inlineFetch = fetch && fetch->linearWrapFloat4;
  for (unsigned l = 0; l < lanes; ++l) {
    float texel[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (mask & (1u << l)) {
      if (inlineFetch) {
        gpu::fast::Float4 t = gpu::fast::sampleLinearWrap(fetch->level, u[l], v[l]);
        for (int c = 0; c < 4; ++c) texel[c] = t[c];
      } else {
        cuda::Texel t = cuda::fetchTexture2D(fetch, u[l], v[l]);
        for (int c = 0; c < 4; ++c) texel[c] = t.rgba[c];
      }
    }
    for (unsigned c = 0; c < 4; ++c) out[c * lanes + l] = texel[c];
  }
}

void cudaSurf2DWriteLanesFloat4(const cuda::SurfaceStore* store, const float* value, const int* x, const int* y,
                                unsigned mask, unsigned lanes, int mode) {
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
