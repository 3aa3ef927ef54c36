// Test doubles and a small fixture for the draw pipeline's tests: shaders
// written in C++ (so the tests depend neither on the compiler nor on the
// executor) and helpers that turn pixel positions into vertices.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "gpu/core/image.h"
#include "gpu/pipeline/pipeline.h"

namespace pipeline_test {

using gpu::BuiltIn;
using gpu::DrawState;
using gpu::Image;
using gpu::PixelBatch;
using gpu::ShaderIoVariable;
using gpu::ShaderProgram;
using gpu::ShaderStage;
using gpu::TexelFormat;
using gpu::Topology;
using gpu::kBatchLanes;

// Locations of the test vertex: position, then two free attributes.
constexpr int kPositionLocation = 0;
constexpr int kAttribute1 = 1;
constexpr int kAttribute2 = 2;

struct TestVertex {
  float position[4];
  float attribute1[4];
  float attribute2[4];
};

class TestShader : public ShaderProgram {
 public:
  ShaderStage stage() const override { return stage_; }
  const std::vector<ShaderIoVariable>& inputs() const override { return inputs_; }
  const std::vector<ShaderIoVariable>& outputs() const override { return outputs_; }
  int maxVertices() const override { return 0; }
  gpu::GeometryPrimitive inputPrimitive() const override { return gpu::GeometryPrimitive::Point; }
  gpu::GeometryOutputTopology outputTopology() const override {
    return gpu::GeometryOutputTopology::TriangleStrip;
  }
  void runVertices(const gpu::ShaderBindings&, gpu::VertexBatch&) const override { ADD_FAILURE(); }
  void runPixels(const gpu::ShaderBindings&, PixelBatch&) const override { ADD_FAILURE(); }
  void runGeometry(const gpu::ShaderBindings&, const gpu::GeometryInput&, gpu::GeometrySink&) const override {
    ADD_FAILURE();
  }

 protected:
  explicit TestShader(ShaderStage stage) : stage_(stage) {}
  ShaderStage stage_;
  std::vector<ShaderIoVariable> inputs_;
  std::vector<ShaderIoVariable> outputs_;
};

// Position from location 0, attributes 1 and 2 copied to outputs 1 and 2.
class PassThroughVertexShader final : public TestShader {
 public:
  PassThroughVertexShader() : TestShader(ShaderStage::Vertex) {
    inputs_ = {{"position", kPositionLocation, 4}, {"a1", kAttribute1, 4}, {"a2", kAttribute2, 4}};
    outputs_ = {{"SV_Position", -1, 4, BuiltIn::Position}, {"a1", kAttribute1, 4}, {"a2", kAttribute2, 4}};
  }
  void runVertices(const gpu::ShaderBindings&, gpu::VertexBatch& batch) const override {
    for (int c = 0; c < 4; ++c) {
      for (int i = 0; i < batch.count; ++i) {
        batch.position[c][i] = batch.inputs[kPositionLocation][c][i];
        batch.outputs[kAttribute1][c][i] = batch.inputs[kAttribute1][c][i];
        batch.outputs[kAttribute2][c][i] = batch.inputs[kAttribute2][c][i];
      }
    }
  }
};

// A pixel shader given by a function; reads the listed input locations,
// fragCoord and the facing, and writes SV_Target0 (and more targets when asked).
// It runs every lane of a batch, in use or not.
class LambdaPixelShader final : public TestShader {
 public:
  using Body = std::function<void(PixelBatch&)>;
  LambdaPixelShader(std::vector<int> inputLocations, Body body, int targets = 1, int components = 4)
      : TestShader(ShaderStage::Pixel), body_(std::move(body)) {
    for (int location : inputLocations) inputs_.push_back({"in", location, components});
    inputs_.push_back({"SV_Position", -1, 4, BuiltIn::FragCoord});
    inputs_.push_back({"SV_IsFrontFace", -1, 1, BuiltIn::FrontFacing});
    for (int t = 0; t < targets; ++t) outputs_.push_back({"SV_Target", t, 4});
  }
  void runPixels(const gpu::ShaderBindings&, PixelBatch& batch) const override { body_(batch); }

 private:
  Body body_;
};

// Writes one constant colour.
inline std::unique_ptr<LambdaPixelShader> constantShader(float r, float g, float b, float a) {
  return std::make_unique<LambdaPixelShader>(std::vector<int>{}, [=](PixelBatch& batch) {
    for (int l = 0; l < kBatchLanes; ++l) {
      batch.outputs[0][0][l] = r, batch.outputs[0][1][l] = g;
      batch.outputs[0][2][l] = b, batch.outputs[0][3][l] = a;
    }
  });
}

// Writes one input location as it arrives.
inline std::unique_ptr<LambdaPixelShader> inputShader(int location) {
  return std::make_unique<LambdaPixelShader>(std::vector<int>{location}, [=](PixelBatch& batch) {
    for (int c = 0; c < 4; ++c) {
      for (int l = 0; l < kBatchLanes; ++l) batch.outputs[0][c][l] = batch.inputs[location][c][l];
    }
  });
}

// A target, its vertices, and a DrawState that draws them with the
// pass-through vertex shader into a width x height viewport.
class DrawFixture {
 public:
  DrawFixture(int width, int height, TexelFormat format = TexelFormat::RGBA32Float)
      : width_(width), height_(height), target_(std::make_unique<Image>(format, width, height)) {
    state_.vertexShader = &vertexShader_;
    state_.attributeCount = 3;
    for (int a = 0; a < 3; ++a) {
      state_.attributes[a].location = a;
      state_.attributes[a].stream = 0;
      state_.attributes[a].offset = uint32_t(a * 16);
      state_.attributes[a].format = TexelFormat::RGBA32Float;
    }
    state_.renderTargets[0].image = target_.get();
    state_.viewport = gpu::Viewport{0, 0, float(width), float(height), 0, 1};
    state_.raster.cull = gpu::CullMode::None;
    state_.depth.enable = false;
  }

  DrawState& state() { return state_; }
  Image& target() { return *target_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // A vertex at pixel position (x, y) (y down, pixel centres at +0.5) with depth z and w.
  TestVertex at(double x, double y, float z = 0.5f, float w = 1.0f, std::vector<float> a1 = {},
                std::vector<float> a2 = {}) const {
    TestVertex v{};
    v.position[0] = float((x / width_ * 2 - 1) * w);
    v.position[1] = float((1 - y / height_ * 2) * w);
    v.position[2] = z * w;
    v.position[3] = w;
    for (size_t c = 0; c < a1.size() && c < 4; ++c) v.attribute1[c] = a1[c];
    for (size_t c = 0; c < a2.size() && c < 4; ++c) v.attribute2[c] = a2[c];
    return v;
  }

  void draw(Topology topology, const std::vector<TestVertex>& vertices) {
    vertices_ = vertices;
    state_.topology = topology;
    state_.streams[0].data = reinterpret_cast<const uint8_t*>(vertices_.data());
    state_.streams[0].size = vertices_.size() * sizeof(TestVertex);
    state_.streams[0].stride = sizeof(TestVertex);
    gpu::draw(state_, uint32_t(vertices_.size()), 0);
  }

  // Pixel shader and additive blending that count how often each pixel is drawn (in red).
  void countHits() {
    counter_ = constantShader(1, 0, 0, 0);
    state_.pixelShader = counter_.get();
    gpu::RenderTargetBlend& blend = state_.blend.targets[0];
    blend.enable = true;
    blend.src = blend.dest = blend.srcAlpha = blend.destAlpha = gpu::BlendFactor::One;
  }

  const float* texel(int x, int y) const {
    return reinterpret_cast<const float*>(target_->data() + size_t(y) * target_->rowPitch()) + x * 4;
  }
  const uint8_t* bytes(int x, int y) const {
    return target_->data() + size_t(y) * target_->rowPitch() + size_t(x) * target_->info().bytesPerTexel;
  }
  float hits(int x, int y) const { return texel(x, y)[0]; }

 private:
  int width_, height_;
  std::unique_ptr<Image> target_;
  PassThroughVertexShader vertexShader_;
  std::unique_ptr<LambdaPixelShader> counter_;
  std::vector<TestVertex> vertices_;
  DrawState state_;
};

}  // namespace pipeline_test
