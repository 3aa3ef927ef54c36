// The rasterizer: a draw's primitives over the pool, tile by tile, each tile's
// covered pixels gathered into 2 x 2 quad batches for the pixel stage.
// Sections: the pixel stage of one batch; the quad batcher; triangles in a
// tile; the tile loop (which also walks lines, by line_rasterizer.cpp, and
// points).
#include "gpu/pipeline/rasterizer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gpu/core/flush_denormals.h"
#include "gpu/pipeline/interpolation.h"
#include "gpu/pipeline/line_rasterizer.h"
#include "gpu/core/worker_pool.h"

namespace gpu::pipeline {

namespace {

// --- pixel stage ---------------------------------------------------------------

// One tile's pixel stage on one thread: the batch, and what it already holds,
// so batch after batch of a covered area fills only what changes.
struct TileStage {
  const RasterJob& job;
  PixelBatch& batch;
  FlushDenormals flush;   // held over the tile's batches, so theirs cost nothing
  bool maskFull = false;  // batch.mask is 1 in every lane
  const bool keepsLanes;  // the pixel stage never sets a discard flag
  int facing = -1;        // batch.frontFacing holds this in every lane (-1: not filled)
  int centresY = -1;      // batch.fragCoord[1] holds the full block's at this y (-1: not filled)

  TileStage(const RasterJob& j, PixelBatch& b)
      : job(j), batch(b), keepsLanes(j.pixelShader == nullptr || !j.pixelShader->mayDiscard()) {
    // The executor clears the flags it sets; other shaders may leave them alone.
    std::memset(batch.discarded, 0, kBatchLanes);
    batch.bindingsEpoch = job.bindingsEpoch;
  }

  void begin(const RasterPrimitive& primitive) {
    batch.primitiveId = primitive.primitiveId;  // every batch until the next primitive's
    if (job.readsFrontFacing && facing != int(primitive.frontFacing)) {
      facing = primitive.frontFacing;
      std::memset(batch.frontFacing, facing, kBatchLanes);
    }
  }

  // What a batch of these lanes interpolates: full blocks along a row of
  // blocks have the same fragCoord y, so only the first fills it.
  InterpolationNeeds needsOf(const LaneSet& lanes) {
    InterpolationNeeds needs = job.needs;
    if (lanes.fullBlock && lanes.originY == centresY) needs.fragCoord &= ~0x2;
    centresY = lanes.fullBlock && (job.needs.fragCoord & 0x2) ? lanes.originY : -1;
    return needs;
  }

  void shade(const RasterPrimitive& primitive, const LaneSet& lanes) {
    batch.count = lanes.count;
    batch.laneMask = lanes.laneMask;
    shadeWith(primitive, lanes, needsOf(lanes));
  }

  // The batch's count and lane mask are those of lanes already.
  void shadeWith(const RasterPrimitive& primitive, const LaneSet& lanes, const InterpolationNeeds& needs) {
    interpolate(primitive, job.planes + primitive.firstPlane, job.varyings, needs, lanes, batch);
    batch.fragCoordYKept = (job.needs.fragCoord & 0x2) && !(needs.fragCoord & 0x2);
    // A full block of covered lanes that no shader discards is merged without
    // reading its flags, and stored whole: the shader may leave an output
    // scaled for the store to multiply when the merger's targets take that
    // (with denormals flushed over the tile, as the shader multiplies).
    const bool everyLane = lanes.fullBlock && maskFull && keepsLanes;
    batch.outputsScalable = everyLane && job.merger->takesScaledOutputs();
    batch.scaledRows = nullptr;
    if (job.pixelShader != nullptr) job.pixelShader->runPixels(*job.pixelBindings, batch);
    if (everyLane) job.merger->mergeEveryLane(batch, lanes);
    else job.merger->merge(batch, lanes);
  }

  void fillMask() {
    if (!maskFull) {
      std::memset(batch.mask, 1, kBatchLanes);
      maskFull = true;
    }
  }

  void shadeFullBlock(const RasterPrimitive& primitive, int bx, int by) {
    fillMask();
    shade(primitive, fullBlockLanes(bx, by));
  }

  // Full blocks along one row of blocks of the rect, their target rows asked
  // for kPrefetchBlocks blocks ahead: a line another core holds takes longer to
  // come than one block's shading.
  static inline const int kPrefetchBlocks = 2;
  void shadeFullRow(const RasterPrimitive& primitive, int x0, int x1, int by) {
    for (int k = 0; k < kPrefetchBlocks && x0 + k * kBlockSize < x1; ++k)
      job.merger->prefetchBlock(x0 + k * kBlockSize, by);
    // The batch shades nothing else along the row: its mask, lanes and
    // needs are set for all of it at the first block.
    fillMask();
    LaneSet lanes = fullBlockLanes(x0, by);
    batch.count = lanes.count;
    batch.laneMask = lanes.laneMask;
    const InterpolationNeeds first = needsOf(lanes), rest = needsOf(lanes);
    for (int bx = x0; bx < x1; bx += kBlockSize) {
      const int ahead = bx + kPrefetchBlocks * kBlockSize;
      if (ahead < x1) job.merger->prefetchBlock(ahead, by);
      lanes.originX = bx;
      shadeWith(primitive, lanes, bx == x0 ? first : rest);
    }
  }
};

// --- quad batcher --------------------------------------------------------------

// Collects partly covered quads of one primitive, relative to the tile origin,
// into the quad slots of a batch (lanes.h) and shades them 16 at a time.
class QuadBatcher {
 public:
  QuadBatcher(TileStage& stage, int tileX, int tileY) : stage_(stage), tileX_(tileX), tileY_(tileY) {}

  void begin(const RasterPrimitive& primitive) { primitive_ = &primitive; }

  // Quad at (x, y) (even, absolute); coverage bit c is quad corner c (lanes.h).
  void addQuad(int x, int y, unsigned coverage) {
    if (!cleared_) {
      // Lanes of unused slots are interpolated too: they hold numbers.  A
      // tile of whole blocks never gets here.
      std::memset(dx_, 0, sizeof dx_);
      std::memset(dy_, 0, sizeof dy_);
      std::memset(fdx_, 0, sizeof fdx_);
      std::memset(fdy_, 0, sizeof fdy_);
      cleared_ = true;
    }
    if (quads_ == kQuadSlots) flush();
    const int8_t qx = int8_t(x - tileX_), qy = int8_t(y - tileY_);
    for (int corner = 0; corner < 4; ++corner) {
      const int lane = quadCornerLane(quads_, corner);
      dx_[lane] = int8_t(qx + (corner & 1));
      dy_[lane] = int8_t(qy + (corner >> 1));
      fdx_[lane] = float((x + (corner & 1)) & (kBlockSize - 1));  // within its block
      fdy_[lane] = float((y + (corner >> 1)) & (kBlockSize - 1));
      mask_[lane] = uint8_t((coverage >> corner) & 1);
    }
    ++quads_;
    lastQuadX_ = x, lastQuadY_ = y;
  }

  // A single pixel; consecutive pixels of one quad share it.
  void addPixel(int x, int y) {
    const int qx = x & ~1, qy = y & ~1;
    const int corner = (x & 1) + 2 * (y & 1);
    if (quads_ > 0 && qx == lastQuadX_ && qy == lastQuadY_) {
      mask_[quadCornerLane(quads_ - 1, corner)] = 1;
      return;
    }
    addQuad(qx, qy, 1u << corner);
  }

  void flush() {
    if (quads_ == 0) return;
    LaneSet lanes;
    lanes.originX = tileX_, lanes.originY = tileY_;
    lanes.count = quads_ * 4;
    lanes.laneMask = quadSlotsMask(quads_);
    lanes.dx = dx_, lanes.dy = dy_, lanes.fdx = fdx_, lanes.fdy = fdy_;
    std::memcpy(stage_.batch.mask, mask_, sizeof mask_);
    stage_.maskFull = false;
    stage_.shade(*primitive_, lanes);
    quads_ = 0;
  }

 private:
  TileStage& stage_;
  const RasterPrimitive* primitive_ = nullptr;
  int tileX_, tileY_;
  int quads_ = 0;
  bool cleared_ = false;
  int lastQuadX_ = 0, lastQuadY_ = 0;
  int8_t dx_[kBatchLanes], dy_[kBatchLanes];
  alignas(16) float fdx_[kBatchLanes];
  alignas(16) float fdy_[kBatchLanes];
  uint8_t mask_[kBatchLanes] = {};
};

// --- triangles -----------------------------------------------------------------

// Tests each pixel of the block against the edges and rect; hands covered quads on.
void addPartialBlock(const RasterPrimitive& primitive, const int64_t corner[3], int bx, int by,
                     const PixelRect& rect, QuadBatcher& batcher) {
  uint8_t inside[kBlockSize][kBlockSize];
  for (int y = 0; y < kBlockSize; ++y) {
    const bool rowIn = by + y >= rect.y0 && by + y < rect.y1;
    for (int x = 0; x < kBlockSize; ++x) {
      bool in = rowIn && bx + x >= rect.x0 && bx + x < rect.x1;
      for (int e = 0; e < 3 && in; ++e) {
        in = corner[e] + primitive.edges[e].a * x + primitive.edges[e].b * y >= 0;
      }
      inside[y][x] = in;
    }
  }
  for (int qy = 0; qy < kBlockSize; qy += 2) {
    for (int qx = 0; qx < kBlockSize; qx += 2) {
      const unsigned coverage = inside[qy][qx] | inside[qy][qx + 1] << 1 | inside[qy + 1][qx] << 2 |
                                inside[qy + 1][qx + 1] << 3;
      if (coverage != 0) batcher.addQuad(bx + qx, by + qy, coverage);
    }
  }
}

// True when the rect is made of whole blocks and lies inside all three edges
// (tested at its four corner pixels: the edges are linear).
bool coversWholeBlocks(const RasterPrimitive& primitive, const PixelRect& rect) {
  const int mask = kBlockSize - 1;
  if (((rect.x0 | rect.y0 | rect.x1 | rect.y1) & mask) != 0) return false;
  for (const EdgeFunction& edge : primitive.edges) {
    const int64_t corner = edge.a * rect.x0 + edge.b * rect.y0 + edge.c;
    const int64_t low = corner + std::min<int64_t>(edge.a * (rect.x1 - 1 - rect.x0), 0) +
                        std::min<int64_t>(edge.b * (rect.y1 - 1 - rect.y0), 0);
    if (low < 0) return false;
  }
  return true;
}

void rasterizeTriangle(TileStage& stage, const RasterPrimitive& primitive, const PixelRect& rect,
                       QuadBatcher& batcher) {
  if (coversWholeBlocks(primitive, rect)) {  // every block full: no further tests
    for (int by = rect.y0; by < rect.y1; by += kBlockSize) stage.shadeFullRow(primitive, rect.x0, rect.x1, by);
    return;
  }
  const int span = kBlockSize - 1;
  const int firstX = rect.x0 & ~(kBlockSize - 1), firstY = rect.y0 & ~(kBlockSize - 1);
  for (int by = firstY; by < rect.y1; by += kBlockSize) {
    for (int bx = firstX; bx < rect.x1; bx += kBlockSize) {
      int64_t corner[3];
      bool outside = false, full = true;
      for (int e = 0; e < 3; ++e) {
        const EdgeFunction& edge = primitive.edges[e];
        corner[e] = edge.a * bx + edge.b * by + edge.c;
        const int64_t stepX = edge.a * span, stepY = edge.b * span;
        const int64_t low = corner[e] + std::min<int64_t>(stepX, 0) + std::min<int64_t>(stepY, 0);
        const int64_t high = corner[e] + std::max<int64_t>(stepX, 0) + std::max<int64_t>(stepY, 0);
        if (high < 0) outside = true;
        if (low < 0) full = false;
      }
      if (outside) continue;
      const bool blockInRect = bx >= rect.x0 && by >= rect.y0 && bx + kBlockSize <= rect.x1 &&
                               by + kBlockSize <= rect.y1;
      if (full && blockInRect) {
        stage.job.merger->prefetchBlock(bx, by);  // in flight while the block is shaded
        stage.shadeFullBlock(primitive, bx, by);
      } else {
        addPartialBlock(primitive, corner, bx, by, rect, batcher);
      }
    }
  }
}

// --- the tile loop -------------------------------------------------------------

int floorDiv(int v, int size) { return v >= 0 ? v / size : -((-v + size - 1) / size); }
int tileColumn(int x) { return floorDiv(x, kTileWidth); }
int tileRow(int y) { return floorDiv(y, kTileHeight); }

// Primitives of one tile: all of them, or the tile's bin (indices in draw order).
struct TilePrimitives {
  const uint32_t* indices;  // null: every primitive of the job
  size_t count;
};

void rasterizeTile(const RasterJob& job, const PixelRect& tile, TilePrimitives list) {
  static thread_local PixelBatch batch;
  TileStage stage(job, batch);
  QuadBatcher batcher(stage, tile.x0, tile.y0);
  for (size_t i = 0; i < list.count; ++i) {
    const RasterPrimitive& primitive = job.primitives[list.indices ? list.indices[i] : i];
    const PixelRect rect = intersect(primitive.bounds, tile);
    if (rect.empty()) continue;
    stage.begin(primitive);
    batcher.begin(primitive);
    switch (primitive.kind) {
      case PrimitiveKind::Triangle:
        rasterizeTriangle(stage, primitive, rect, batcher);
        break;
      case PrimitiveKind::Line:
        rasterizeLine(primitive.line, rect, [&](int x, int y) { batcher.addPixel(x, y); });
        break;
      case PrimitiveKind::Point:
        batcher.addPixel(rect.x0, rect.y0);
        break;
    }
    batcher.flush();  // primitives are merged in order, so nothing waits across them
  }
}

// Draws with many small primitives (glyph quads) sort them into per-tile bins
// first, so a tile looks only at what touches it.
constexpr size_t kBinningThreshold = 16;

struct TileBins {
  std::vector<uint32_t> offsets;  // tiles + 1
  std::vector<uint32_t> indices;
};

void binPrimitives(const RasterJob& job, int tx0, int ty0, int columns, int tiles, TileBins& bins) {
  bins.offsets.assign(size_t(tiles) + 1, 0);
  auto forEachTile = [&](const RasterPrimitive& p, auto&& visit) {
    const int x0 = tileColumn(p.bounds.x0) - tx0, x1 = tileColumn(p.bounds.x1 - 1) - tx0;
    const int y0 = tileRow(p.bounds.y0) - ty0, y1 = tileRow(p.bounds.y1 - 1) - ty0;
    for (int ty = y0; ty <= y1; ++ty) {
      for (int tx = x0; tx <= x1; ++tx) visit(ty * columns + tx);
    }
  };
  for (size_t p = 0; p < job.primitiveCount; ++p) {
    forEachTile(job.primitives[p], [&](int tile) { ++bins.offsets[size_t(tile) + 1]; });
  }
  for (int t = 0; t < tiles; ++t) bins.offsets[size_t(t) + 1] += bins.offsets[size_t(t)];
  bins.indices.resize(bins.offsets[size_t(tiles)]);
  std::vector<uint32_t>& cursor = bins.offsets;  // filled in place, then shifted back
  for (size_t p = 0; p < job.primitiveCount; ++p) {
    forEachTile(job.primitives[p], [&](int tile) { bins.indices[cursor[size_t(tile)]++] = uint32_t(p); });
  }
  for (int t = tiles; t > 0; --t) cursor[size_t(t)] = cursor[size_t(t) - 1];
  cursor[0] = 0;
}

}  // namespace

void rasterize(const RasterJob& job) {
  if (job.area.empty() || job.primitiveCount == 0) return;
  const int tx0 = tileColumn(job.area.x0), ty0 = tileRow(job.area.y0);
  const int tx1 = tileColumn(job.area.x1 - 1) + 1, ty1 = tileRow(job.area.y1 - 1) + 1;
  const int columns = tx1 - tx0, tiles = columns * (ty1 - ty0);

  // The workers read the calling thread's bins through this reference (a
  // thread_local named inside the task would be the worker's own, empty one).
  static thread_local TileBins callerBins;
  TileBins& bins = callerBins;
  const bool binned = job.primitiveCount > kBinningThreshold && tiles > 1;
  if (binned) binPrimitives(job, tx0, ty0, columns, tiles, bins);

  auto runTile = [&](int index) {
    const int tx = tx0 + index % columns, ty = ty0 + index / columns;
    const PixelRect tile{tx * kTileWidth, ty * kTileHeight, (tx + 1) * kTileWidth, (ty + 1) * kTileHeight};
    TilePrimitives list{nullptr, job.primitiveCount};
    if (binned) {
      const uint32_t first = bins.offsets[size_t(index)], last = bins.offsets[size_t(index) + 1];
      if (first == last) return;
      list = TilePrimitives{bins.indices.data() + first, last - first};
    }
    rasterizeTile(job, intersect(tile, job.area), list);
  };
  if (tiles == 1) {
    runTile(0);
  } else {
    // Bands of whole rows of tiles: a band ending inside a row of tiles would
    // share every pixel row of it with the next thread's band.
    WorkerPool::instance().parallelForInRows(tiles, columns, runTile);
  }
}

}  // namespace gpu::pipeline
