#include "gpu/pipeline/vertex_processing.h"

#include <algorithm>
#include <cstring>

#include "gpu/pipeline/input_assembler.h"
#include "gpu/core/worker_pool.h"

namespace gpu::pipeline {

namespace {

// Large draws are shaded on the worker pool; small ones (the common case: a
// full-screen triangle, a three-vertex marker) are not worth a fork.
constexpr uint32_t kParallelVertexThreshold = 4 * kBatchLanes;

void shadeBatch(const DrawState& state, uint32_t firstVertex, int count, ShadedVertex* out) {
  static thread_local VertexBatch batch;
  const ShaderProgram& shader = *state.vertexShader;
  fetchVertexInputs(state, shader, firstVertex, count, batch);

  bool written[kMaxIoLocations] = {};
  for (const ShaderIoVariable& output : shader.outputs()) {
    if (output.location >= 0 && output.location < kMaxIoLocations) written[output.location] = true;
  }
  for (int location = 0; location < kMaxIoLocations; ++location) {
    if (written[location]) std::memset(batch.outputs[location], 0, sizeof batch.outputs[location]);
  }
  std::memset(batch.position, 0, sizeof batch.position);

  shader.runVertices(state.vertexBindings, batch);

  for (int i = 0; i < count; ++i) {
    ShadedVertex& v = out[i];
    for (int c = 0; c < 4; ++c) v.position[c] = batch.position[c][i];
    for (int location = 0; location < kMaxIoLocations; ++location) {
      for (int c = 0; c < 4; ++c) v.varyings[location][c] = written[location] ? batch.outputs[location][c][i] : 0.0f;
    }
  }
}

}  // namespace

void processVertices(const DrawState& state, uint32_t vertexCount, uint32_t startVertex,
                     std::vector<ShadedVertex>& out) {
  out.resize(vertexCount);
  const int batches = int((vertexCount + kBatchLanes - 1) / kBatchLanes);
  auto runBatch = [&](int b) {
    const uint32_t first = uint32_t(b) * kBatchLanes;
    const int count = int(std::min<uint32_t>(kBatchLanes, vertexCount - first));
    shadeBatch(state, startVertex + first, count, out.data() + first);
  };
  if (vertexCount >= kParallelVertexThreshold) {
    WorkerPool::instance().parallelFor(batches, runBatch);
  } else {
    for (int b = 0; b < batches; ++b) runBatch(b);
  }
}

}  // namespace gpu::pipeline
