// Rasterizer execution: the draw's target area split into tiles, run on the
// worker pool; in each tile every primitive (in draw order) is turned into
// pixel batches, shaded and merged.  Triangles go by 8 x 8 blocks: blocks
// wholly inside are shaded as one 64-lane batch without per-pixel tests (and
// a tile area wholly inside takes all its blocks so after one test); edge
// blocks are tested per pixel and their covered quads packed into batches.
// Internal to platform/gpu.
#pragma once

#include <cstddef>

#include "gpu/pipeline/draw_types.h"
#include "gpu/pipeline/output_merger.h"

namespace gpu::pipeline {

// Tiles are wide and one block tall, so a tile sweeps long runs of each
// target and texture row that the CPU's prefetchers follow.  Multiples of the
// 8 x 8 block; a tile's lanes hold offsets from its origin in 8 bits.
constexpr int kTileWidth = 128;
constexpr int kTileHeight = 8;
static_assert(kTileWidth <= 128 && kTileHeight <= 128, "a lane's offset in its tile is an int8_t");
static_assert(kTileWidth % 8 == 0 && kTileHeight % 8 == 0, "tiles are made of whole blocks");
constexpr int kBlockSize = kBlockWidth;  // a pixel batch's block

struct RasterJob {
  const RasterPrimitive* primitives = nullptr;
  size_t primitiveCount = 0;
  const Plane* planes = nullptr;
  VaryingLayout varyings;
  InterpolationNeeds needs;
  bool readsFrontFacing = false;  // the pixel shader declares it
  const ShaderProgram* pixelShader = nullptr;  // null: depth only
  const ShaderBindings* pixelBindings = nullptr;
  uint64_t bindingsEpoch = 0;  // PixelBatch::bindingsEpoch of the draw's batches
  const OutputMerger* merger = nullptr;
  PixelRect area;  // union of the primitives' bounds
};

void rasterize(const RasterJob& job);

}  // namespace gpu::pipeline
