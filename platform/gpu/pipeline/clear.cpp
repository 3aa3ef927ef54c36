// Clears: one value converted once (through the format table), then filled over
// the level by the bulk row fill (on the worker pool for large targets), with
// cached stores: streaming ones measured slower for a 1280 x 720 target (see
// row_copy.h), and the cleared target is drawn to soon.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/pipeline/pipeline.h"
#include "gpu/core/row_copy.h"
#include "gpu/core/worker_pool.h"

namespace gpu {

namespace {

constexpr int kRowsPerBand = 16;

// Calls fill(row) for every row of the level, in parallel when it is large.
template <class Fill>
void forEachRow(int height, size_t rowBytes, Fill&& fill) {
  const int bands = (height + kRowsPerBand - 1) / kRowsPerBand;
  auto runBand = [&](int band) {
    const int last = std::min(height, (band + 1) * kRowsPerBand);
    for (int y = band * kRowsPerBand; y < last; ++y) fill(y);
  };
  if (bands > 1 && size_t(height) * rowBytes >= kParallelRowBytes) {
    WorkerPool::instance().parallelFor(bands, runBand);
  } else {
    for (int band = 0; band < bands; ++band) runBand(band);
  }
}

void fillLevel(Image& target, int mip, const uint8_t* texel, Stores stores) {
  fillRows(target.data(mip), target.rowPitch(mip), size_t(target.width(mip)), size_t(target.height(mip)), texel,
           target.info().bytesPerTexel, stores);
}

}  // namespace

void clearRenderTarget(Image& target, int mip, const float rgba[4]) {
  if (mip < 0 || mip >= target.mipLevels() || target.info().isDepth) return;
  uint8_t texel[16] = {};
  target.info().encode(rgba, texel);
  fillLevel(target, mip, texel, Stores::Cached);
}

void clearDepthStencil(Image& target, int mip, bool clearDepth, float depth, bool clearStencil,
                       uint8_t stencil) {
  if (mip < 0 || mip >= target.mipLevels()) return;
  const float z = std::clamp(depth, 0.0f, 1.0f);
  if (target.format() == TexelFormat::D32Float) {
    if (!clearDepth) return;
    uint8_t texel[4];
    std::memcpy(texel, &z, 4);
    fillLevel(target, mip, texel, Stores::Cached);  // depth is tested by the next draw
  } else if (target.format() == TexelFormat::D24UnormS8Uint) {
    if (!clearDepth && !clearStencil) return;
    const uint32_t keep = (clearDepth ? 0u : 0x00FFFFFFu) | (clearStencil ? 0u : 0xFF000000u);
    const uint32_t value = (clearDepth ? uint32_t(std::lrint(double(z) * 0xFFFFFF)) : 0u) |
                           (clearStencil ? uint32_t(stencil) << 24 : 0u);
    if (keep == 0) {
      uint8_t texel[4];
      std::memcpy(texel, &value, 4);
      fillLevel(target, mip, texel, Stores::Cached);
      return;
    }
    // One of the two parts is kept: read, mask, write.
    const int width = target.width(mip);
    uint8_t* base = target.data(mip);
    const size_t pitch = target.rowPitch(mip);
    forEachRow(target.height(mip), pitch, [&](int y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(base + size_t(y) * pitch);
      for (int x = 0; x < width; ++x) row[x] = (row[x] & keep) | value;
    });
  }
}

}  // namespace gpu
