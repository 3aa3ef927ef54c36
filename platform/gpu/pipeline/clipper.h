// Clipping in homogeneous clip space.  Direct3D's rules: 0 <= z <= w when depth
// clipping is on, and w > 0 always.  In x and y the rasterizer scissors to the
// viewport, so geometry is only clipped against a guard band far outside it
// (which keeps snapped screen positions inside the fixed-point range); a
// full-screen triangle is therefore never cut.  Internal to platform/gpu.
#pragma once

#include <vector>

#include "gpu/pipeline/draw_types.h"

namespace gpu::pipeline {

constexpr int kMaxClipPlanes = 7;

struct ClipPlanes {
  int count = 0;
  float plane[kMaxClipPlanes][5];  // inside when p0 x + p1 y + p2 z + p3 w + p4 >= 0
  float viewport[4][4];            // the viewport's own x/y planes: used only to reject
};

ClipPlanes makeClipPlanes(const Viewport& viewport, bool depthClip);

// Appends the parts of primitive inside the planes to out: the primitive itself
// when nothing is cut, nothing when it is outside, otherwise new vertices
// (appended to vertices) and, for a triangle, a fan of the clipped polygon.
void clipPrimitive(const Primitive& primitive, const ClipPlanes& planes,
                   std::vector<ShadedVertex>& vertices, std::vector<Primitive>& out);

}  // namespace gpu::pipeline
