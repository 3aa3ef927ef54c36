// The output merger: depth test, blending, write masks and the conversion of
// shader results into the render targets' formats (through the one format
// table).  Resolved once per draw, then applied to every pixel batch from any
// worker thread.  Internal to platform/gpu.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gpu/pipeline/draw_types.h"
#include "gpu/pipeline/interpolation.h"
#include "gpu/pipeline/output_rows.h"

namespace gpu::pipeline {

class OutputMerger {
 public:
  // Resolves the draw's targets and states.  False when the draw cannot write
  // anything (no colour target the pixel shader writes, no depth test).
  bool prepare(const DrawState& state);

  // The largest rectangle every bound target (colour and depth) contains.
  PixelRect targetRect() const { return targetRect_; }

  // Whether depth is tested (the depth plane must be interpolated).
  bool testsDepth() const { return depthBase_ != nullptr; }

  // Asks for the target rows of the 8 x 8 block at (x, y) ahead of its merge,
  // to be written, so they arrive while blocks are shaded rather than stall
  // the row stores.
  void prefetchBlock(int x, int y) const {
    if (sole_.base != nullptr && sole_.prefetchesForWrite) {
      prefetchRowsForWrite(sole_.base + size_t(y) * sole_.pitch + size_t(x) * sole_.bytesPerTexel, sole_.pitch,
                           size_t(kBlockWidth) * sole_.bytesPerTexel - 1);
    } else {
      prefetchEachTarget(x, y);
    }
  }

  // Writes the lanes in use with mask set and not discarded.
  void merge(const PixelBatch& batch, const LaneSet& lanes) const;
  // The same for a batch whose every lane in use is covered and kept (mask 1,
  // discarded 0), which the caller knows: neither is read.
  void mergeEveryLane(const PixelBatch& batch, const LaneSet& lanes) const {
    if (sole_.base != nullptr && batch.scaledRows != nullptr && batch.scaledOutput == sole_.source &&
        sole_.float4 && lanes.fullBlock && lanes.laneMask == kAllLanes) {
      storeBlockFloat4Scaled(*reinterpret_cast<const LaneRows*>(batch.scaledRows), batch.outputScale,
                             sole_.base + size_t(lanes.originY) * sole_.pitch + size_t(lanes.originX) * 16, sole_.pitch);
    } else {
      mergeEveryLaneOfEach(batch, lanes);
    }
  }

  // Whether every batch merged by mergeEveryLane is stored whole into float
  // targets only, so its outputs may be left scaled (PixelBatch::scaledRows).
  bool takesScaledOutputs() const { return takesScaledOutputs_; }

  // Row writers for opaque float4 and unorm8 targets (on by default); off,
  // every target goes through the general writer, which tests compare them with.
  // Takes effect at the next prepare().
  void useRowWriters(bool enable) { rowWriters_ = enable; }

 private:
  void mergeLive(const PixelBatch& batch, const LaneSet& lanes, uint64_t live) const;
  void prefetchEachTarget(int x, int y) const;
  void mergeEveryLaneOfEach(const PixelBatch& batch, const LaneSet& lanes) const;
  // A block's rows, each at its first and last byte (a row is at most two
  // lines).  In asm, as the compiler takes a prefetch for no effect at all.
  static void prefetchRowsForWrite(const uint8_t* row, size_t pitch, size_t last) {
#pragma GCC unroll 8
    for (int y = 0; y < kBlockWidth; ++y, row += pitch) {
      asm volatile("prefetchw (%0)" ::"r"(row));
      asm volatile("prefetchw (%0,%1)" ::"r"(row), "r"(last));
    }
  }
  struct ColorTarget {
    uint8_t* base;
    size_t pitch;
    const FormatInfo* info;
    TexelFormat format;
    int bytesPerTexel;
    int source;        // SV_Target index the value comes from
    bool floatFormat;  // float targets are neither clamped nor rounded
    bool readsDest;    // blending or a partial write mask
    bool rowWritable;  // written by writeRows
    RenderTargetBlend blend;
  };

  bool rowWritable(const ColorTarget& target) const;
  uint64_t depthTest(const PixelBatch& batch, const LaneSet& lanes, uint64_t live) const;
  void storeWholeBlock(const ColorTarget& target, const PixelBatch& batch, const LaneSet& lanes) const;
  void writeRows(const ColorTarget& target, const PixelBatch& batch, const LaneSet& lanes, uint64_t live) const;
  void writeGeneral(const ColorTarget& target, const PixelBatch& batch, const LaneSet& lanes,
                    uint64_t live) const;

  ColorTarget targets_[kMaxRenderTargets];
  int targetCount_ = 0;
  float blendFactor_[4] = {0, 0, 0, 0};
  float blendFactorClamped_[4] = {0, 0, 0, 0};

  uint8_t* depthBase_ = nullptr;
  size_t depthPitch_ = 0;
  TexelFormat depthFormat_ = TexelFormat::Unknown;
  CompareFunc depthFunc_ = CompareFunc::Always;
  bool depthWrite_ = false;
  float depthMin_ = 0, depthMax_ = 1;
  PixelRect targetRect_{0, 0, 0, 0};
  bool rowWriters_ = true;
  bool takesScaledOutputs_ = false;
  // The draw's one colour target when it is row-writable and no depth is
  // tested: whole blocks are prefetched and stored (float4, scaled) from here,
  // with no loop over the targets.  base is null for every other draw.
  struct SoleTarget {
    uint8_t* base = nullptr;
    size_t pitch = 0;
    int bytesPerTexel = 0;
    int source = -1;
    bool float4 = false;
    bool prefetchesForWrite = false;
  } sole_;
};

}  // namespace gpu::pipeline
