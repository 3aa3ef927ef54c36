/*
 * Turns a vertex count and a topology into index triples that name shaded vertices, without
 * touching the vertices themselves. Points and lines fill the unused slots by repeating their last
 * index, so each slot holds a valid index.
 */
#include "gpu/pipeline/primitive_assembly.h"

namespace gpu::pipeline {

PrimitiveKind primitiveKindOf(Topology topology) {
  switch (topology) {
    case Topology::PointList: return PrimitiveKind::Point;
    case Topology::LineList:
    case Topology::LineStrip: return PrimitiveKind::Line;
    case Topology::TriangleList:
    case Topology::TriangleStrip: break;
  }
  return PrimitiveKind::Triangle;
}

// Ids restart at 0 on each call, although out is appended to and not cleared.
void assemblePrimitives(Topology topology, uint32_t vertexCount, std::vector<Primitive>& out) {
  uint32_t id = 0;
  auto add = [&](PrimitiveKind kind, uint32_t a, uint32_t b, uint32_t c) {
    out.push_back(Primitive{kind, {a, b, c}, id++});
  };
  switch (topology) {
    case Topology::PointList:
      for (uint32_t i = 0; i < vertexCount; ++i) add(PrimitiveKind::Point, i, i, i);
      break;
    case Topology::LineList:
      // Testing i + 1 instead of subtracting from the unsigned count keeps an empty run from
      // wrapping. Five vertices give (0, 1) and (2, 3).
      for (uint32_t i = 0; i + 1 < vertexCount; i += 2) add(PrimitiveKind::Line, i, i + 1, i + 1);
      break;
    case Topology::LineStrip:
      for (uint32_t i = 0; i + 1 < vertexCount; ++i) add(PrimitiveKind::Line, i, i + 1, i + 1);
      break;
    case Topology::TriangleList:
      for (uint32_t i = 0; i + 2 < vertexCount; i += 3) add(PrimitiveKind::Triangle, i, i + 1, i + 2);
      break;
    case Topology::TriangleStrip:
      for (uint32_t i = 0; i + 2 < vertexCount; ++i) {
        // Five vertices give (0, 1, 2), (2, 1, 3) and (2, 3, 4).
        if (i % 2 == 0) add(PrimitiveKind::Triangle, i, i + 1, i + 2);
        else add(PrimitiveKind::Triangle, i + 1, i, i + 2);
      }
      break;
  }
}

}  // namespace gpu::pipeline
