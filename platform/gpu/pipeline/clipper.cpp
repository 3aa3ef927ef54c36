#include "gpu/pipeline/clipper.h"

#include <algorithm>
#include <cmath>

namespace gpu::pipeline {

namespace {

// The smallest w a vertex may have: keeps the perspective divide finite.
constexpr float kMinW = 1e-6f;
constexpr int kMaxPolygon = 3 + kMaxClipPlanes;

float distance(const float plane[5], const float position[4]) {
  return plane[0] * position[0] + plane[1] * position[1] + plane[2] * position[2] +
         plane[3] * position[3] + plane[4];
}

unsigned outcode(const ClipPlanes& planes, const float position[4]) {
  unsigned code = 0;
  for (int p = 0; p < planes.count; ++p) {
    if (distance(planes.plane[p], position) < 0) code |= 1u << p;
  }
  for (int p = 0; p < 4; ++p) {
    const float* v = planes.viewport[p];
    if (v[0] * position[0] + v[1] * position[1] + v[3] * position[3] < 0) code |= 1u << (16 + p);
  }
  return code;
}

// A new vertex at t along a -> b.  Always interpolated from the same endpoint
// order, so both triangles of a shared edge get the same clipped vertex.
uint32_t lerpVertex(std::vector<ShadedVertex>& vertices, uint32_t a, uint32_t b, float t) {
  ShadedVertex v;
  const ShadedVertex& va = vertices[a];
  const ShadedVertex& vb = vertices[b];
  for (int c = 0; c < 4; ++c) v.position[c] = va.position[c] + t * (vb.position[c] - va.position[c]);
  for (int l = 0; l < kMaxIoLocations; ++l) {
    for (int c = 0; c < 4; ++c) {
      v.varyings[l][c] = va.varyings[l][c] + t * (vb.varyings[l][c] - va.varyings[l][c]);
    }
  }
  vertices.push_back(v);
  return uint32_t(vertices.size() - 1);
}

uint32_t intersect(std::vector<ShadedVertex>& vertices, uint32_t a, float da, uint32_t b, float db) {
  // Order the endpoints by index so the edge a-b and the edge b-a give one vertex.
  if (a > b) {
    std::swap(a, b);
    std::swap(da, db);
  }
  return lerpVertex(vertices, a, b, da / (da - db));
}

void clipTriangle(const Primitive& primitive, unsigned planesToClip, const ClipPlanes& planes,
                  std::vector<ShadedVertex>& vertices, std::vector<Primitive>& out) {
  uint32_t polygon[kMaxPolygon];
  uint32_t next[kMaxPolygon];
  int n = 3;
  for (int i = 0; i < 3; ++i) polygon[i] = primitive.vertices[i];

  for (int p = 0; p < planes.count && n >= 3; ++p) {
    if (!(planesToClip & (1u << p))) continue;
    const float* plane = planes.plane[p];
    int m = 0;
    for (int i = 0; i < n; ++i) {
      const uint32_t a = polygon[i];
      const uint32_t b = polygon[(i + 1) % n];
      const float da = distance(plane, vertices[a].position);
      const float db = distance(plane, vertices[b].position);
      if (da >= 0) next[m++] = a;
      if ((da >= 0) != (db >= 0) && m < kMaxPolygon) next[m++] = intersect(vertices, a, da, b, db);
    }
    n = m;
    std::copy(next, next + m, polygon);
  }
  for (int i = 1; i + 1 < n; ++i) {
    out.push_back(Primitive{PrimitiveKind::Triangle, {polygon[0], polygon[i], polygon[i + 1]},
                            primitive.primitiveId});
  }
}

void clipLine(const Primitive& primitive, unsigned planesToClip, const ClipPlanes& planes,
              std::vector<ShadedVertex>& vertices, std::vector<Primitive>& out) {
  const uint32_t a = primitive.vertices[0];
  const uint32_t b = primitive.vertices[1];
  float t0 = 0, t1 = 1;
  for (int p = 0; p < planes.count; ++p) {
    if (!(planesToClip & (1u << p))) continue;
    const float da = distance(planes.plane[p], vertices[a].position);
    const float db = distance(planes.plane[p], vertices[b].position);
    if (da < 0 && db < 0) return;
    if (da < 0) t0 = std::max(t0, da / (da - db));
    if (db < 0) t1 = std::min(t1, da / (da - db));
  }
  if (t0 >= t1) return;
  const uint32_t start = t0 > 0 ? lerpVertex(vertices, a, b, t0) : a;
  const uint32_t end = t1 < 1 ? lerpVertex(vertices, a, b, t1) : b;
  out.push_back(Primitive{PrimitiveKind::Line, {start, end, end}, primitive.primitiveId});
}

}  // namespace

ClipPlanes makeClipPlanes(const Viewport& viewport, bool depthClip) {
  ClipPlanes planes;
  auto add = [&](float x, float y, float z, float w, float k) {
    float* p = planes.plane[planes.count++];
    p[0] = x, p[1] = y, p[2] = z, p[3] = w, p[4] = k;
  };
  add(0, 0, 0, 1, -kMinW);
  if (depthClip) {
    add(0, 0, 1, 0, 0);   // z >= 0
    add(0, 0, -1, 1, 0);  // z <= w
  }
  // Guard band: screen x = vx + (ndc.x + 1) hw and screen y = vy + (1 - ndc.y) hh
  // must stay within +-kGuardBandPixels.
  const double hw = std::max(1e-3, std::abs(double(viewport.width)) * 0.5);
  const double hh = std::max(1e-3, std::abs(double(viewport.height)) * 0.5);
  const double g = kGuardBandPixels;
  const float xMin = float((-g - viewport.x) / hw - 1), xMax = float((g - viewport.x) / hw - 1);
  const float yMin = float(1 - (g - viewport.y) / hh), yMax = float(1 - (-g - viewport.y) / hh);
  add(1, 0, 0, -xMin, 0);
  add(-1, 0, 0, xMax, 0);
  add(0, 1, 0, -yMin, 0);
  add(0, -1, 0, yMax, 0);

  const float viewportPlanes[4][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}};
  std::copy(&viewportPlanes[0][0], &viewportPlanes[0][0] + 16, &planes.viewport[0][0]);
  return planes;
}

void clipPrimitive(const Primitive& primitive, const ClipPlanes& planes,
                   std::vector<ShadedVertex>& vertices, std::vector<Primitive>& out) {
  const int n = primitive.kind == PrimitiveKind::Triangle ? 3 : primitive.kind == PrimitiveKind::Line ? 2 : 1;
  unsigned all = ~0u, any = 0;
  for (int i = 0; i < n; ++i) {
    const float* position = vertices[primitive.vertices[i]].position;
    // A vertex that is not a finite point has no place on screen: drop what uses it.
    if (!std::isfinite(position[0]) || !std::isfinite(position[1]) || !std::isfinite(position[2]) ||
        !std::isfinite(position[3])) {
      return;
    }
    const unsigned code = outcode(planes, position);
    all &= code;
    any |= code;
  }
  if (all != 0) return;                       // wholly outside one plane
  const unsigned cut = any & 0xFFFFu;         // viewport planes are never cut
  if (cut == 0) {
    out.push_back(primitive);
    return;
  }
  switch (primitive.kind) {
    case PrimitiveKind::Point: return;        // a point is not cut: it is in or out
    case PrimitiveKind::Line: clipLine(primitive, cut, planes, vertices, out); return;
    case PrimitiveKind::Triangle: clipTriangle(primitive, cut, planes, vertices, out); return;
  }
}

}  // namespace gpu::pipeline
