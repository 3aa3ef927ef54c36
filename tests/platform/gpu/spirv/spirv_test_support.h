// Helpers for the SPIR-V executor's tests: modules in SPIR-V assembly (for
// what the executor does with given SPIR-V), HLSL compiled by the project's
// shader compiler (for the route from HLSL), and batches of lanes with known
// inputs.
#pragma once

#include <gtest/gtest.h>
#include <spirv-tools/libspirv.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compile_hlsl.h"
#include "gpu/spirv/shader_program.h"

namespace spirv_test {

using gpu::kBatchLanes;

inline std::unique_ptr<gpu::ShaderProgram> build(const std::string& source, const std::string& entry,
                                                 const std::string& target,
                                                 d3dc::ShaderContainer* containerOut = nullptr) {
  d3dc::ShaderContainer container;
  std::string messages;
  if (!d3dc::compileHlsl(source, entry, target, container, messages)) {
    ADD_FAILURE() << "compile failed: " << messages << "\n" << source;
    return nullptr;
  }
  std::string error;
  auto program = gpu::ShaderProgram::create(container.spirv.data(), container.spirv.size(), error);
  if (!program) ADD_FAILURE() << "executor rejected the shader: " << error << "\n" << source;
  if (containerOut) *containerOut = std::move(container);
  return program;
}

inline std::vector<uint32_t> assemble(const std::string& text, spv_target_env env = SPV_ENV_UNIVERSAL_1_0) {
  spvtools::SpirvTools tools(env);
  std::string messages;
  tools.SetMessageConsumer([&](spv_message_level_t, const char*, const spv_position_t& p, const char* m) {
    messages += std::to_string(p.line) + ": " + m + "\n";
  });
  std::vector<uint32_t> words;
  EXPECT_TRUE(tools.Assemble(text, &words)) << messages;
  return words;
}

inline std::unique_ptr<gpu::ShaderProgram> buildAssembly(const std::string& text) {
  std::vector<uint32_t> words = assemble(text);
  if (words.empty()) return nullptr;
  std::string error;
  auto program = gpu::ShaderProgram::create(words.data(), words.size(), error);
  if (!program) ADD_FAILURE() << "executor rejected the module: " << error << "\n" << text;
  return program;
}

// Lane l of a batch is pixel (x, y) of an 8 x 8 block, row by row (lanes.h).
using gpu::laneX;
using gpu::laneY;

// A batch of the first count / 4 quad slots.
inline std::unique_ptr<gpu::PixelBatch> pixelBatch(int count = kBatchLanes) {
  auto batch = std::make_unique<gpu::PixelBatch>();  // value-initialised: all zero
  batch->count = count;
  batch->laneMask = gpu::quadSlotsMask(count / 4);
  for (int l = 0; l < kBatchLanes; ++l) {
    batch->mask[l] = (batch->laneMask >> l) & 1;
    batch->fragCoord[0][l] = laneX(l) + 0.5f;
    batch->fragCoord[1][l] = laneY(l) + 0.5f;
    batch->fragCoord[2][l] = 0.5f;
    batch->fragCoord[3][l] = 1.0f;
    batch->frontFacing[l] = 1;
  }
  return batch;
}

struct Float4 {
  float v[4];
  float& operator[](int i) { return v[i]; }
  float operator[](int i) const { return v[i]; }
};

inline void setInput(gpu::PixelBatch& batch, int location, int lane, const Float4& value) {
  for (int c = 0; c < 4; ++c) batch.inputs[location][c][lane] = value[c];
}
inline Float4 output(const gpu::PixelBatch& batch, int target, int lane) {
  Float4 r;
  for (int c = 0; c < 4; ++c) r[c] = batch.outputs[target][c][lane];
  return r;
}

}  // namespace spirv_test
