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

  uint32_t written = 0;  // bit l: the shader writes location l
  for (const ShaderIoVariable& output : shader.outputs()) {
    if (output.location >= 0 && output.location < kMaxIoLocations) written |= 1u << output.location;
  }
  for (uint32_t w = written; w != 0; w &= w - 1)
    std::memset(batch.outputs[__builtin_ctz(w)], 0, sizeof batch.outputs[0]);
  std::memset(batch.position, 0, sizeof batch.position);

  shader.runVertices(state.vertexBindings, batch);

  for (int i = 0; i < count; ++i) {
    ShadedVertex& v = out[i];
    for (int c = 0; c < 4; ++c) v.position[c] = batch.position[c][i];
    std::memset(v.varyings, 0, sizeof v.varyings);  // locations the shader does not write
    for (uint32_t w = written; w != 0; w &= w - 1) {
      const int location = __builtin_ctz(w);
      for (int c = 0; c < 4; ++c) v.varyings[location][c] = batch.outputs[location][c][i];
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
