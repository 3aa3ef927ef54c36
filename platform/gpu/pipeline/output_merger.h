// The output merger: depth test, blending, write masks and the conversion of
// shader results into the render targets' formats (through the one format
// table).  Resolved once per draw, then applied to every pixel batch from any
// worker thread.  Internal to platform/gpu.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gpu/pipeline/draw_types.h"
#include "gpu/pipeline/interpolation.h"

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
  void prefetchBlock(int x, int y) const;

  // Writes the lanes in use with mask set and not discarded.
  void merge(const PixelBatch& batch, const LaneSet& lanes) const;
  // The same for a batch whose every lane in use is covered and kept (mask 1,
  // discarded 0), which the caller knows: neither is read.
  void mergeEveryLane(const PixelBatch& batch, const LaneSet& lanes) const;

  // Whether every batch merged by mergeEveryLane is stored whole into float
  // targets only, so its outputs may be left scaled (PixelBatch::scaledRows).
  bool takesScaledOutputs() const { return takesScaledOutputs_; }

  // Row writers for opaque float4 and unorm8 targets (on by default); off,
  // every target goes through the general writer, which tests compare them with.
  // Takes effect at the next prepare().
  void useRowWriters(bool enable) { rowWriters_ = enable; }

 private:
  void mergeLive(const PixelBatch& batch, const LaneSet& lanes, uint64_t live) const;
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
};

}  // namespace gpu::pipeline
