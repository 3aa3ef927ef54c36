/*
 * Prepares assembled primitives for rasterization: vertices are projected to the window and
 * snapped to a subpixel grid, then a routine for each primitive kind computes pixel bounds,
 * coverage data and interpolation planes. Planes go to a vector shared between primitives, and
 * each primitive remembers the index of its first one. A primitive that is culled, degenerate or
 * outside the clip rectangle is turned down before any plane is appended, so a false result leaves
 * that vector as it was.
 */
#include "gpu/pipeline/primitive_setup.h"

#include <algorithm>
#include <cmath>

namespace gpu::pipeline {

namespace {

// Positions are integers so that area and edge tests are exact. The varyings are borrowed from the
// shaded vertex, which must outlive this struct.
struct ScreenVertex {
  int64_t x, y;   // snapped, in 1/kSubPixelScale pixels
  double z;       // window depth
  double rhw;     // 1 / clip w
  double w;       // clip w
  const float (*varyings)[4];
};

// Clip w must be nonzero, because everything here is divided by it.
ScreenVertex project(const ShadedVertex& v, const Viewport& viewport) {
  const double w = v.position[3];
  const double rhw = 1.0 / w;
  const double ndcX = v.position[0] * rhw, ndcY = v.position[1] * rhw, ndcZ = v.position[2] * rhw;
  const double sx = viewport.x + (ndcX + 1.0) * 0.5 * viewport.width;
  const double sy = viewport.y + (1.0 - ndcY) * 0.5 * viewport.height;  // NDC +1 is the top row
  ScreenVertex s;
  // With 256 steps to a pixel, x = 10.3 becomes 2636.8 and snaps to 2637. Depth and 1/w keep their
  // full precision.
  s.x = std::llround(sx * kSubPixelScale);
  s.y = std::llround(sy * kSubPixelScale);
  s.z = viewport.minDepth + ndcZ * (double(viewport.maxDepth) - viewport.minDepth);
  s.rhw = rhw;
  s.w = w;
  s.varyings = v.varyings;
  return s;
}

// Rounds towards minus infinity where plain division rounds towards zero: -1 over 256 gives -1,
// not 0. This keeps pixels left of or above the origin in the right place; b must be positive.
int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The attribute values of n vertices in plane order: depth, 1/w, varyings
// (divided by w unless the primitive is affine).
void planeValues(const ScreenVertex* v, int n, bool affine, const VaryingLayout& varyings, int plane,
                 double* values) {
  for (int i = 0; i < n; ++i) {
    if (plane == kDepthPlane) {
      values[i] = v[i].z;
    } else if (plane == kRhwPlane) {
      values[i] = v[i].rhw;
    } else {
      const int k = plane - kFirstVaryingPlane;
      const double f = v[i].varyings[varyings.location[k]][varyings.component[k]];
      // A varying divided by w is linear across the screen, the varying itself is not. Whoever
      // evaluates the plane has to undo the division using the 1/w plane, except for affine
      // primitives.
      values[i] = affine ? f : f * v[i].rhw;
    }
  }
}

// May reorder v, which holds the caller's projected copies, not the shared vertices.
bool setupTriangle(ScreenVertex v[3], const SetupParams& params, RasterPrimitive& out,
                   std::vector<Plane>& planes) {
  // Twice the signed area, in squared subpixels. Being exact, it is zero only when the snapped
  // corners lie on one line, and that test also protects the division by the area further down.
  int64_t area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
  if (area == 0) return false;
  // Positive area is clockwise on screen (y grows downwards).
  const bool front = params.frontCounterClockwise ? area < 0 : area > 0;
  if ((params.cull == CullMode::Back && !front) || (params.cull == CullMode::Front && front)) return false;
  // Swapping two corners makes the area positive, so inside means E >= 0 for either winding.
  // Facing was decided above and must not be worked out again after the swap.
  if (area < 0) {
    std::swap(v[1], v[2]);
    area = -area;
  }

  // Pixels whose centre (256 px + 128) lies within the vertices' extent.
  const int64_t half = kSubPixelScale / 2;
  const int64_t minX = std::min({v[0].x, v[1].x, v[2].x}), maxX = std::max({v[0].x, v[1].x, v[2].x});
  const int64_t minY = std::min({v[0].y, v[1].y, v[2].y}), maxY = std::max({v[0].y, v[1].y, v[2].y});
  // The left and top limits round up to the first centre inside, the right and bottom ones are
  // exclusive. With minX = 300 the first pixel is 1 (centre 384); with maxX = 640 the limit is 3,
  // as pixel 2 has its centre exactly at 640.
  PixelRect bounds{int(floorDiv(minX - half + kSubPixelScale - 1, kSubPixelScale)),
                   int(floorDiv(minY - half + kSubPixelScale - 1, kSubPixelScale)),
                   int(floorDiv(maxX - half, kSubPixelScale)) + 1,
                   int(floorDiv(maxY - half, kSubPixelScale)) + 1};
  bounds = intersect(bounds, params.clipRect);
  if (bounds.empty()) return false;

  // Edge i runs from vertex i+1 to vertex i+2; the interior is where E >= 0.
  // Top-left rule: a top edge runs left to right (y equal), a left edge runs up;
  // pixels exactly on any other edge belong to the neighbour.
  for (int i = 0; i < 3; ++i) {
    const ScreenVertex& a = v[(i + 1) % 3];
    const ScreenVertex& b = v[(i + 2) % 3];
    const int64_t dx = b.x - a.x, dy = b.y - a.y;
    const bool topLeft = (dy == 0 && dx > 0) || dy < 0;
    EdgeFunction& e = out.edges[i];
    // E is a * px + b * py + c over whole pixel indices; the half in c moves the sample to the
    // pixel centre.
    e.a = -dy * kSubPixelScale;
    e.b = dx * kSubPixelScale;
    // E is an integer, so taking 1 away rejects only the pixels exactly on the edge, where it
    // turns 0 into -1.
    e.c = dx * (half - a.y) - dy * (half - a.x) - (topLeft ? 0 : 1);
  }

  out.kind = PrimitiveKind::Triangle;
  // With equal w there is no perspective to correct, so the varyings are stored undivided.
  out.affine = v[0].w == v[1].w && v[0].w == v[2].w;
  out.frontFacing = front;
  out.bounds = bounds;
  // Taken before the planes are appended, and kept as an index because the vector may move its
  // storage as it grows.
  out.firstPlane = uint32_t(planes.size());

  const double s = 1.0 / kSubPixelScale;
  const double x0 = v[0].x * s, y0 = v[0].y * s;
  const double dx1 = (v[1].x - v[0].x) * s, dy1 = (v[1].y - v[0].y) * s;
  const double dx2 = (v[2].x - v[0].x) * s, dy2 = (v[2].y - v[0].y) * s;
  const double inverseArea = 1.0 / (dx1 * dy2 - dx2 * dy1);
  const int count = planesPerPrimitive(params.varyings);
  for (int p = 0; p < count; ++p) {
    double f[3];
    planeValues(v, 3, out.affine, params.varyings, p, f);
    Plane plane;
    // Solves for the plane through the three corner values. Corners (0, 0), (4, 0), (0, 2) with
    // values 1, 5, 3 give a = 1, b = 1, c = 1. The snapped positions are used, so planes and edges
    // describe the same triangle.
    plane.a = ((f[1] - f[0]) * dy2 - (f[2] - f[0]) * dy1) * inverseArea;
    plane.b = ((f[2] - f[0]) * dx1 - (f[1] - f[0]) * dx2) * inverseArea;
    plane.c = f[0] - plane.a * x0 - plane.b * y0;
    planes.push_back(plane);
  }
  return true;
}

bool setupLine(ScreenVertex v[2], const SetupParams& params, RasterPrimitive& out,
               std::vector<Plane>& planes) {
  // Ends that snap to the same spot have no direction, and the squared length below would be zero.
  if (v[0].x == v[1].x && v[0].y == v[1].y) return false;
  const double s = 1.0 / kSubPixelScale;
  const double x0 = v[0].x * s, y0 = v[0].y * s, x1 = v[1].x * s, y1 = v[1].y * s;
  // Leaves a margin of one pixel around the ends: x from 3.2 to 5.7 covers pixels 2 to 6, with 7
  // as the exclusive limit.
  PixelRect bounds{int(std::floor(std::min(x0, x1))) - 1, int(std::floor(std::min(y0, y1))) - 1,
                   int(std::floor(std::max(x0, x1))) + 2, int(std::floor(std::max(y0, y1))) + 2};
  bounds = intersect(bounds, params.clipRect);
  if (bounds.empty()) return false;

  out.kind = PrimitiveKind::Line;
  out.affine = v[0].w == v[1].w;
  out.frontFacing = true;
  out.bounds = bounds;
  out.line[0] = float(x0), out.line[1] = float(y0), out.line[2] = float(x1), out.line[3] = float(y1);
  out.firstPlane = uint32_t(planes.size());

  // Attributes vary along the line with t, the position projected onto it.
  const double dx = x1 - x0, dy = y1 - y0;
  const double inverseLength2 = 1.0 / (dx * dx + dy * dy);
  const int count = planesPerPrimitive(params.varyings);
  for (int p = 0; p < count; ++p) {
    double f[2];
    planeValues(v, 2, out.affine, params.varyings, p, f);
    Plane plane;
    // The gradient points along the line, so values stay constant across its width. From (0, 0) to
    // (4, 0) with values 1 and 5, a is 4 * 4 / 16 = 1 and b is 0.
    plane.a = (f[1] - f[0]) * dx * inverseLength2;
    plane.b = (f[1] - f[0]) * dy * inverseLength2;
    plane.c = f[0] - plane.a * x0 - plane.b * y0;
    planes.push_back(plane);
  }
  return true;
}

// A point covers one pixel: a 1 x 1 square around it, rasterized with the
// triangle rules, so a point exactly between pixel centres goes up and left.
bool setupPoint(ScreenVertex& v, const SetupParams& params, RasterPrimitive& out,
                std::vector<Plane>& planes) {
  // The -1 sends a position on a pixel boundary to the lower pixel: at 256 steps to a pixel, x =
  // 256 gives pixel 0 and x = 257 gives pixel 1.
  const int px = int(floorDiv(v.x - 1, kSubPixelScale));
  const int py = int(floorDiv(v.y - 1, kSubPixelScale));
  const PixelRect bounds = intersect(PixelRect{px, py, px + 1, py + 1}, params.clipRect);
  if (bounds.empty()) return false;
  out.kind = PrimitiveKind::Point;
  out.affine = true;
  out.frontFacing = true;
  out.bounds = bounds;
  out.firstPlane = uint32_t(planes.size());
  const int count = planesPerPrimitive(params.varyings);
  for (int p = 0; p < count; ++p) {
    double f;
    planeValues(&v, 1, true, params.varyings, p, &f);
    // Zero slopes make the value the same wherever the plane is evaluated.
    planes.push_back(Plane{0, 0, f});
  }
  return true;
}

}  // namespace

int planesPerPrimitive(const VaryingLayout& varyings) { return kFirstVaryingPlane + varyings.count; }

// The primitive id is written even when the result is false, so out is meaningful only after true.
bool setupPrimitive(const Primitive& primitive, const std::vector<ShadedVertex>& vertices,
                    const SetupParams& params, RasterPrimitive& out, std::vector<Plane>& planes) {
  out.primitiveId = primitive.primitiveId;
  ScreenVertex v[3];
  switch (primitive.kind) {
    case PrimitiveKind::Point:
      v[0] = project(vertices[primitive.vertices[0]], params.viewport);
      return setupPoint(v[0], params, out, planes);
    case PrimitiveKind::Line:
      for (int i = 0; i < 2; ++i) v[i] = project(vertices[primitive.vertices[i]], params.viewport);
      return setupLine(v, params, out, planes);
    case PrimitiveKind::Triangle:
      for (int i = 0; i < 3; ++i) v[i] = project(vertices[primitive.vertices[i]], params.viewport);
      return setupTriangle(v, params, out, planes);
  }
  return false;
}

}  // namespace gpu::pipeline
