// The set-up primitives of a draw (with their planes and area) follow from its
// vertex shader, what that shader reads (its fetched inputs, vertex indices and
// the constant buffers it reads), the topology and vertex count, the viewport,
// depth clipping, culling and winding, the clip rect and the pixel shader's
// varyings, and the floating-point mode they are computed in.  A draw that
// repeats all of these from the last draw set up on its thread, as the filter's
// passes do, keeps that draw's primitives rather than shading, clipping and
// setting them up again.  Every input is compared by value: the vertex inputs
// as fetched and the bytes of the constant buffers, never by which buffer or
// binding holds them.  Draws that reach further (a geometry shader, a vertex
// shader that samples or does not say what it reads, more than one batch of
// vertices, large constant buffers) are set up every time.
// Internal to platform/gpu.
#pragma once

#include <cstdint>
#include <vector>

#include "gpu/pipeline/draw_types.h"
#include "gpu/pipeline/primitive_setup.h"

namespace gpu::pipeline {

class SetupReuse {
 public:
  // Constant-buffer bytes compared at most; a vertex shader reading more is
  // set up every time.
  static constexpr uint32_t kMaxConstantBytes = 4096;

  // Describes the draw; true when it repeats the one last remembered, whose
  // primitives, planes and area the caller still holds.
  bool repeats(const DrawState& state, uint32_t vertexCount, uint32_t startVertex, const SetupParams& params);
  // The caller holds the primitives set up for the draw just described.
  void remember(const PixelRect& area);
  PixelRect area() const { return area_; }

 private:
  // Everything but the vertex inputs and constants, all of it 4-byte words so
  // that no padding enters the comparison.
  struct Key {  // compared as bytes
    uint32_t serialLow, serialHigh;  // the vertex shader's
    uint32_t topology, vertexCount, startVertex;
    uint32_t mxcsr;
    Viewport viewport;
    uint32_t depthClip, cull, frontCounterClockwise;
    PixelRect clipRect;
  };
  static_assert(sizeof(Key) == 19 * 4, "no padding");
  bool describe(const DrawState& state, uint32_t vertexCount, uint32_t startVertex, const SetupParams& params);

  bool eligible_ = false;  // the draw just described can be remembered
  bool valid_ = false;     // last_ describes the primitives the caller holds
  Key next_{}, last_{};
  VaryingLayout nextVaryings_, lastVaryings_;
  std::vector<uint8_t> nextBytes_, lastBytes_;  // vertex inputs, then constants
  PixelRect area_{0, 0, 0, 0};
  VertexBatch batch_;
};

}  // namespace gpu::pipeline
