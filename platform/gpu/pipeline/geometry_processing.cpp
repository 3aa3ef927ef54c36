/*
 * Runs the geometry shader over the assembled primitives in chunks of 16, on the worker pool when
 * there is more than one chunk, and replaces the draw's vertices and primitives with what it
 * emits. Each chunk has its own output with indices counted from zero, so the collectors of
 * different tasks write to separate storage. A collector turns emitted vertices into primitives as
 * they arrive. Afterwards the chunks are appended in index order, which keeps the result in input
 * order however the tasks were scheduled.
 */
#include "gpu/pipeline/geometry_processing.h"

#include <algorithm>
#include <cstring>

#include "gpu/core/worker_pool.h"

namespace gpu::pipeline {

// What one task's shader runs emitted: vertices and primitives with chunk-local indices.
struct GeometryChunk {
  std::vector<ShadedVertex> vertices;
  std::vector<Primitive> primitives;
};

// Defined here because the header only declares GeometryChunk, and a vector of it needs the full
// type to be constructed and destroyed.
GeometryScratch::GeometryScratch() = default;
GeometryScratch::~GeometryScratch() = default;

namespace {

// Input primitives per pool task: a geometry shader run is costly enough that
// a few hundred glyph points are worth spreading over the workers.
constexpr int kPrimitivesPerChunk = 16;

// Turns emitted vertices into primitives of the shader's output topology.
// Emission stops at the shader's declared maximum vertex count.
class PrimitiveCollector final : public GeometrySink {
 public:
  PrimitiveCollector(GeometryChunk& out, GeometryOutputTopology topology, int maxVertices)
      : out_(out), topology_(topology), maxVertices_(maxVertices) {}

  // Called before each shader run: the vertex limit and the strip both start afresh for every
  // input primitive, while out_ keeps growing across the chunk.
  void begin(uint32_t primitiveId) {
    primitiveId_ = primitiveId;
    emitted_ = 0;
    stripLength_ = 0;
  }

  void emitVertex(const float position[4], const float outputs[kMaxIoLocations][4]) override {
    // The count runs across strips, so endPrimitive() does not renew the allowance; surplus
    // vertices are dropped silently.
    if (emitted_ >= maxVertices_) return;
    ++emitted_;
    ShadedVertex v;
    std::memcpy(v.position, position, sizeof v.position);
    std::memcpy(v.varyings, outputs, sizeof v.varyings);
    const uint32_t index = uint32_t(out_.vertices.size());
    out_.vertices.push_back(v);
    ++stripLength_;
    switch (topology_) {
      case GeometryOutputTopology::PointList:
        out_.primitives.push_back(Primitive{PrimitiveKind::Point, {index, index, index}, primitiveId_});
        break;
      case GeometryOutputTopology::LineStrip:
        if (stripLength_ >= 2) {
          out_.primitives.push_back(Primitive{PrimitiveKind::Line, {index - 1, index, index}, primitiveId_});
        }
        break;
      case GeometryOutputTopology::TriangleStrip:
        if (stripLength_ >= 3) {
          // Odd triangles of a strip swap their first two vertices to keep the winding.
          const bool odd = (stripLength_ - 3) % 2 == 1;
          // For strip vertices 0 to 3, the third gives (0, 1, 2) and the fourth, with stripLength_
          // 4, is odd and gives (2, 1, 3).
          const uint32_t a = odd ? index - 1 : index - 2;
          const uint32_t b = odd ? index - 2 : index - 1;
          out_.primitives.push_back(Primitive{PrimitiveKind::Triangle, {a, b, index}, primitiveId_});
        }
        break;
    }
  }

  void endPrimitive() override { stripLength_ = 0; }

 private:
  GeometryChunk& out_;
  GeometryOutputTopology topology_;
  int maxVertices_;
  uint32_t primitiveId_ = 0;
  int emitted_ = 0;
  int stripLength_ = 0;
};

int verticesOf(GeometryPrimitive primitive) {
  switch (primitive) {
    case GeometryPrimitive::Point: return 1;
    case GeometryPrimitive::Line: return 2;
    case GeometryPrimitive::Triangle: break;
  }
  return 3;
}

}  // namespace

void processGeometry(const DrawState& state, std::vector<ShadedVertex>& vertices,
                     std::vector<Primitive>& primitives, GeometryScratch& scratch) {
  const ShaderProgram& shader = *state.geometryShader;
  const int inputVertices = verticesOf(shader.inputPrimitive());
  const int chunkCount = int((primitives.size() + kPrimitivesPerChunk - 1) / kPrimitivesPerChunk);
  // Grows only, so chunks left by a bigger draw keep their storage; chunkCount, not the vector's
  // size, bounds the loops. Resizing must be over before tasks hold references into the vector.
  if (int(scratch.chunks.size()) < chunkCount) scratch.chunks.resize(chunkCount);

  auto runChunk = [&](int chunkIndex) {
    GeometryChunk& chunk = scratch.chunks[chunkIndex];
    chunk.vertices.clear();
    chunk.primitives.clear();
    PrimitiveCollector collector(chunk, shader.outputTopology(), std::max(0, shader.maxVertices()));
    GeometryInput input;
    const size_t first = size_t(chunkIndex) * kPrimitivesPerChunk;
    const size_t last = std::min(primitives.size(), first + kPrimitivesPerChunk);
    for (size_t p = first; p < last; ++p) {
      const Primitive& primitive = primitives[p];
      input.vertexCount = inputVertices;
      input.primitiveId = primitive.primitiveId;
      for (int v = 0; v < inputVertices; ++v) {
        const ShadedVertex& source = vertices[primitive.vertices[v]];
        std::memcpy(input.position[v], source.position, sizeof input.position[v]);
        std::memcpy(input.inputs[v], source.varyings, sizeof input.inputs[v]);
      }
      collector.begin(primitive.primitiveId);
      shader.runGeometry(state.geometryBindings, input, collector);
    }
  };
  if (chunkCount > 1) {
    WorkerPool::instance().parallelFor(chunkCount, runChunk);
  } else if (chunkCount == 1) {
    runChunk(0);
  }

  // Only now can the inputs go: the chunks read them while running.
  vertices.clear();
  primitives.clear();
  for (int c = 0; c < chunkCount; ++c) {
    const GeometryChunk& chunk = scratch.chunks[c];
    const uint32_t base = uint32_t(vertices.size());
    vertices.insert(vertices.end(), chunk.vertices.begin(), chunk.vertices.end());
    for (Primitive primitive : chunk.primitives) {
      // Chunk-local indices become draw-wide: if earlier chunks gave 40 vertices, index 2 turns
      // into 42.
      for (uint32_t& index : primitive.vertices) index += base;
      primitives.push_back(primitive);
    }
  }
}

}  // namespace gpu::pipeline
