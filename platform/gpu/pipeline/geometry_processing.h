// Geometry processing: the optional geometry shader, run once per input
// primitive, its emitted strips assembled into primitives.  Internal to platform/gpu.
#pragma once

#include <cstdint>
#include <vector>

#include "gpu/pipeline/draw_types.h"

namespace gpu::pipeline {

struct GeometryChunk;  // per-task output, reused from draw to draw

struct GeometryScratch {
  std::vector<GeometryChunk> chunks;
  GeometryScratch();
  ~GeometryScratch();
};

// Replaces vertices and primitives by what the geometry shader emits for each
// primitive, in input order; an output primitive keeps the primitiveId of the
// primitive it came from.  The primitives are of the kind the shader takes
// (geometryTakes, checked by draw).
void processGeometry(const DrawState& state, std::vector<ShadedVertex>& vertices,
                     std::vector<Primitive>& primitives, GeometryScratch& scratch);

}  // namespace gpu::pipeline
