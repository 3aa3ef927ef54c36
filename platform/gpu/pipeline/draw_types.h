// The data that flows between the stages of the draw pipeline.  Internal to
// platform/gpu: nothing outside the pipeline's own sources includes this.
//
//   ShadedVertex    a vertex after the vertex (or geometry) shader, clip space
//   Primitive       up to three vertex indices of one assembled primitive
//   VaryingLayout   which (location, component) pairs the pixel shader reads
//   Plane           an attribute as a linear function of the pixel position
//   RasterPrimitive a primitive ready for the tiles: coverage data and planes
#pragma once

#include <algorithm>
#include <cstdint>

#include "gpu/pipeline/pipeline.h"

namespace gpu::pipeline {

// Sub-pixel precision of snapped screen positions: 8 fractional bits.
constexpr int kSubPixelBits = 8;
constexpr int kSubPixelScale = 1 << kSubPixelBits;

// Screen positions are kept within this many pixels of the origin by the guard
// band, so fixed-point edge functions fit comfortably in 64 bits.
constexpr double kGuardBandPixels = 32768.0;

struct ShadedVertex {
  float position[4];                   // clip space
  float varyings[kMaxIoLocations][4];  // shader outputs, by location
};

enum class PrimitiveKind : uint8_t { Point, Line, Triangle };

struct Primitive {
  PrimitiveKind kind;
  uint32_t vertices[3];  // indices into the draw's ShadedVertex array
  uint32_t primitiveId;
};

// The interpolated inputs of the pixel shader, flattened.  Plane i of a
// primitive (after the depth and 1/w planes) feeds inputs[location[i]][component[i]].
struct VaryingLayout {
  int count = 0;
  uint8_t location[kMaxIoLocations * 4];
  uint8_t component[kMaxIoLocations * 4];
};

// Planes of a primitive, in this order: window depth, 1/w, then the varyings.
// Perspective-correct primitives hold varying/w; affine ones (all w equal) the
// varying itself, which saves a division per lane and keeps dyadic values exact.
constexpr int kDepthPlane = 0;
constexpr int kRhwPlane = 1;
constexpr int kFirstVaryingPlane = 2;

// f(X, Y) = a X + b Y + c, with (X, Y) a position in pixels (pixel centres at +0.5).
struct Plane {
  double a, b, c;
};

// An edge in fixed point: E(px, py) = a px + b py + c for the centre of pixel
// (px, py); the pixel is inside the edge when E >= 0 (the top-left rule is in c).
struct EdgeFunction {
  int64_t a, b, c;
};

struct PixelRect {
  int x0, y0, x1, y1;  // x1, y1 exclusive
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// The pixels in both a and b (empty when they do not meet).
inline PixelRect intersect(PixelRect a, const PixelRect& b) {
  a.x0 = std::max(a.x0, b.x0), a.y0 = std::max(a.y0, b.y0);
  a.x1 = std::min(a.x1, b.x1), a.y1 = std::min(a.y1, b.y1);
  return a;
}

struct RasterPrimitive {
  PrimitiveKind kind;
  bool affine;
  bool frontFacing;
  uint32_t primitiveId;
  PixelRect bounds;      // pixels it may cover, already inside the draw's clip rect
  uint32_t firstPlane;   // index of its depth plane in the draw's plane array
  EdgeFunction edges[3]; // triangles
  float line[4];         // lines: snapped start x, y and end x, y in pixels
};

}  // namespace gpu::pipeline
