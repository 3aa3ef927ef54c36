// A draw that repeats the one before it on its thread keeps that draw's set-up
// primitives (setup_reuse.h).  Each case changes one thing between two draws;
// the second must come out exactly as it does on a thread that never drew, and
// differently from the first (so the case can tell a stale reuse).
#include <xmmintrin.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pipeline_test_support.h"

namespace pipeline_test {
namespace {

using gpu::BindingReads;
using gpu::ShaderBindings;
using gpu::VertexBatch;

constexpr int kSize = 16;
constexpr int kConstantSlot = 1;
constexpr int kScaleSlot = 2;

float constantAt(const ShaderBindings& bindings, int slot, uint32_t offset) {
  const uint8_t* buffer = bindings.constantBuffers[slot];
  float value = 0;
  if (buffer != nullptr && offset + 4 <= bindings.constantBufferSizes[slot]) std::memcpy(&value, buffer + offset, 4);
  return value;
}

// Position from location 0; output 1 is attribute 1 plus what offset reads (the
// float at that offset of constant buffer kConstantSlot, or texel (0, 0)'s red
// of texture 0), times scale (and, reading two buffers, times 1 + the first
// float of buffer kScaleSlot); output 2 is attribute 2 with w the vertex index.
class OffsetVertexShader final : public TestShader {
 public:
  enum class Reads { Constants, TwoConstantBuffers, Texture, Unknown };
  OffsetVertexShader(Reads reads, uint32_t offset = 0, float scale = 1)
      : TestShader(ShaderStage::Vertex), reads_(reads), offset_(offset), scale_(scale) {
    inputs_ = {{"position", kPositionLocation, 4}, {"a1", kAttribute1, 4}, {"a2", kAttribute2, 4}};
    outputs_ = {{"SV_Position", -1, 4, BuiltIn::Position}, {"a1", kAttribute1, 4}, {"a2", kAttribute2, 4}};
  }
  BindingReads bindingReads() const override {
    if (reads_ == Reads::Unknown) return {};
    const uint32_t buffers = reads_ == Reads::Constants ? 1u << kConstantSlot
                             : reads_ == Reads::TwoConstantBuffers ? 1u << kConstantSlot | 1u << kScaleSlot
                                                                   : 0u;
    return {true, buffers, reads_ == Reads::Texture};
  }
  void runVertices(const ShaderBindings& bindings, VertexBatch& batch) const override {
    ++runs;
    float added = unknownOffset, scale = scale_;
    if (reads_ == Reads::Constants || reads_ == Reads::TwoConstantBuffers)
      added = constantAt(bindings, kConstantSlot, offset_);
    if (reads_ == Reads::TwoConstantBuffers) scale *= 1 + constantAt(bindings, kScaleSlot, 0);
    const gpu::Image* image = bindings.textures[0].image;
    if (reads_ == Reads::Texture && image != nullptr) std::memcpy(&added, image->data(), 4);
    for (int i = 0; i < batch.count; ++i) {
      for (int c = 0; c < 4; ++c) {
        batch.position[c][i] = batch.inputs[kPositionLocation][c][i];
        batch.outputs[kAttribute1][c][i] = (batch.inputs[kAttribute1][c][i] + added) * scale;
        batch.outputs[kAttribute2][c][i] = batch.inputs[kAttribute2][c][i];
      }
      batch.outputs[kAttribute2][3][i] = float(batch.vertexIndex[i]);
    }
  }

  mutable int runs = 0;
  float unknownOffset = 0;  // what a shader of unknown reads adds

 private:
  Reads reads_;
  uint32_t offset_;
  float scale_;
};

// Passes triangles through, adding the float at offset 0 of its own constant
// buffer kConstantSlot to output 1.
class OffsetGeometryShader final : public TestShader {
 public:
  OffsetGeometryShader() : TestShader(ShaderStage::Geometry) {
    inputs_ = {{"SV_Position", -1, 4, BuiltIn::Position}, {"a1", kAttribute1, 4}, {"a2", kAttribute2, 4}};
    outputs_ = inputs_;
  }
  int maxVertices() const override { return 3; }
  gpu::GeometryPrimitive inputPrimitive() const override { return gpu::GeometryPrimitive::Triangle; }
  void runGeometry(const ShaderBindings& bindings, const gpu::GeometryInput& input,
                   gpu::GeometrySink& sink) const override {
    for (int v = 0; v < input.vertexCount; ++v) {
      float outputs[gpu::kMaxIoLocations][4];
      std::memcpy(outputs, input.inputs[v], sizeof outputs);
      outputs[kAttribute1][0] += constantAt(bindings, kConstantSlot, 0);
      sink.emitVertex(input.position[v], outputs);
    }
    sink.endPrimitive();
  }
};

// A vertex shader without vertex inputs: the corners of two triangles by
// vertex index, which output 2's w also holds.
class CornerVertexShader final : public TestShader {
 public:
  CornerVertexShader() : TestShader(ShaderStage::Vertex) {
    outputs_ = {{"SV_Position", -1, 4, BuiltIn::Position}, {"a1", kAttribute1, 4}, {"a2", kAttribute2, 4}};
  }
  BindingReads bindingReads() const override { return {true, 0, false}; }
  void runVertices(const ShaderBindings&, VertexBatch& batch) const override {
    static const float corners[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int i = 0; i < batch.count; ++i) {
      const uint32_t v = batch.vertexIndex[i] % 6;
      const float position[4] = {corners[v][0], corners[v][1], 0.5f, 1};
      for (int c = 0; c < 4; ++c) {
        batch.position[c][i] = position[c];
        batch.outputs[kAttribute1][c][i] = 0.25f;
        batch.outputs[kAttribute2][c][i] = float(batch.vertexIndex[i]);
      }
    }
  }
};

// Attribute first's x and y, the depth and attribute second's w (the vertex
// index), with first's inputs declared ahead of second's.
std::unique_ptr<LambdaPixelShader> depthAndAttributesShader(int first, int second) {
  return std::make_unique<LambdaPixelShader>(std::vector<int>{first, second}, [=](PixelBatch& batch) {
    for (int l = 0; l < kBatchLanes; ++l) {
      batch.outputs[0][0][l] = batch.inputs[first][0][l];
      batch.outputs[0][1][l] = batch.inputs[first][1][l];
      batch.outputs[0][2][l] = batch.fragCoord[2][l];
      batch.outputs[0][3][l] = batch.inputs[second][3][l];
    }
  });
}

std::vector<uint8_t> pixelsOf(const gpu::Image& image) {
  return std::vector<uint8_t>(image.data(), image.data() + image.byteSize());
}

// One draw's inputs: a vertex stream of a triangle, its copy (for other start
// vertices) and spare vertices, the shaders and a constant buffer for each stage.
struct ReuseDraw {
  DrawFixture fixture{kSize, kSize};
  OffsetVertexShader constantShader{OffsetVertexShader::Reads::Constants};
  OffsetVertexShader otherConstantShader{OffsetVertexShader::Reads::Constants, 0, 2};
  OffsetVertexShader twoBufferShader{OffsetVertexShader::Reads::TwoConstantBuffers};
  OffsetVertexShader textureShader{OffsetVertexShader::Reads::Texture};
  OffsetVertexShader unknownShader{OffsetVertexShader::Reads::Unknown};
  CornerVertexShader cornerShader;
  OffsetGeometryShader geometryShader;
  std::unique_ptr<LambdaPixelShader> pixelShader = depthAndAttributesShader(kAttribute1, kAttribute2);
  // The same number of varyings, in another order.
  std::unique_ptr<LambdaPixelShader> otherPixelShader = depthAndAttributesShader(kAttribute2, kAttribute1);
  gpu::Image texture{TexelFormat::RGBA32Float, 1, 1};
  std::vector<TestVertex> vertices;
  std::vector<float> constants = std::vector<float>(8, 0.25f);
  std::vector<float> scales = std::vector<float>(4, 0.0f);
  std::vector<float> geometryConstants = std::vector<float>(4, 0.5f);
  uint32_t vertexCount = 3, startVertex = 0;
  unsigned mxcsr = _mm_getcsr();

  ReuseDraw() {
    const TestVertex triangle[3] = {fixture.at(1, 1, 0.25f, 1, {0.75f, 0.5f}, {1, 2, 3}),
                                    fixture.at(15, 3, 0.5f, 1, {0.125f, 0.25f}, {4, 5, 6}),
                                    fixture.at(4, 14, 0.75f, 1, {0.5f, 1.0f}, {7, 8, 9})};
    vertices.assign(triangle, triangle + 3);
    vertices.insert(vertices.end(), triangle, triangle + 3);
    vertices.push_back(fixture.at(14, 15, 0.5f, 1, {1, 1}, {2, 2, 2}));
    vertices.push_back(fixture.at(2, 8, 0.5f, 1, {0, 0.5f}, {3, 3, 3}));
    DrawState& s = state();
    s.vertexShader = &constantShader;
    s.pixelShader = pixelShader.get();
    s.topology = Topology::TriangleList;
    s.streams[0].stride = sizeof(TestVertex);
    s.vertexBindings.textures[0] = gpu::ImageView{&texture, 0, 1};
    bindStreams();
  }

  DrawState& state() { return fixture.state(); }
  void bindStreams() {
    DrawState& s = state();
    s.streams[0].data = reinterpret_cast<const uint8_t*>(vertices.data());
    s.streams[0].size = vertices.size() * sizeof(TestVertex);
    s.vertexBindings.constantBuffers[kConstantSlot] = reinterpret_cast<const uint8_t*>(constants.data());
    s.vertexBindings.constantBufferSizes[kConstantSlot] = uint32_t(constants.size() * sizeof(float));
    s.vertexBindings.constantBuffers[kScaleSlot] = reinterpret_cast<const uint8_t*>(scales.data());
    s.vertexBindings.constantBufferSizes[kScaleSlot] = uint32_t(scales.size() * sizeof(float));
    s.geometryBindings.constantBuffers[kConstantSlot] = reinterpret_cast<const uint8_t*>(geometryConstants.data());
    s.geometryBindings.constantBufferSizes[kConstantSlot] = uint32_t(geometryConstants.size() * sizeof(float));
  }

  // Draws into a cleared target under the setup's floating-point mode.
  std::vector<uint8_t> draw() {
    const float clear[4] = {-1, -1, -1, -1};
    gpu::clearRenderTarget(fixture.target(), 0, clear);
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(mxcsr);
    gpu::draw(state(), vertexCount, startVertex);
    _mm_setcsr(saved);
    return pixelsOf(fixture.target());
  }
  // The same on a thread that has drawn nothing before, so nothing is reused.
  std::vector<uint8_t> drawOnNewThread() {
    std::vector<uint8_t> pixels;
    std::thread([&] { pixels = draw(); }).join();
    return pixels;
  }
};

struct ReuseCase {
  const char* name;
  std::function<void(ReuseDraw&)> before;  // makes the first draw (none: as set up)
  std::function<void(ReuseDraw&)> change;  // what the second draw changes
};

void PrintTo(const ReuseCase& c, std::ostream* os) { *os << c.name; }

class PipelineSetupReuse : public testing::TestWithParam<ReuseCase> {};

TEST_P(PipelineSetupReuse, FollowsTheChangedInput) {
  const ReuseCase& c = GetParam();
  ReuseDraw s;
  if (c.before) c.before(s);
  s.draw();
  const std::vector<uint8_t> first = s.draw();  // the repeat, reused where it can be
  c.change(s);
  const std::vector<uint8_t> changed = s.draw();
  const std::vector<uint8_t> fresh = s.drawOnNewThread();
  EXPECT_TRUE(changed == fresh) << "the draw after the change differs from the same draw on a new thread";
  EXPECT_FALSE(fresh == first) << "the change does not show in the pixels";
}

void useGeometryShader(ReuseDraw& s) { s.state().geometryShader = &s.geometryShader; }

// Two batches of vertices: 22 triangles, each a copy of the first.
void drawManyTriangles(ReuseDraw& s) {
  std::vector<TestVertex> triangle(s.vertices.begin(), s.vertices.begin() + 3);
  s.vertices.clear();
  for (int t = 0; t < 22; ++t) s.vertices.insert(s.vertices.end(), triangle.begin(), triangle.end());
  s.vertexCount = uint32_t(s.vertices.size());
  s.bindStreams();
}

// Constants larger than the reuse compares, read past where it stops.
void readLargeConstants(ReuseDraw& s) {
  static OffsetVertexShader farReader(OffsetVertexShader::Reads::Constants, 6000);
  s.constants.assign(2048, 0.25f);
  s.bindStreams();
  s.state().vertexShader = &farReader;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PipelineSetupReuse,
    testing::Values(
        ReuseCase{"VertexPosition", nullptr, [](ReuseDraw& s) { s.vertices[1].position[0] = 0.25f; }},
        ReuseCase{"VertexAttribute", nullptr, [](ReuseDraw& s) { s.vertices[2].attribute1[1] = 0.0625f; }},
        ReuseCase{"StreamOffset", nullptr,
                  [](ReuseDraw& s) { s.state().streams[0].offset = 4 * sizeof(TestVertex); }},
        ReuseCase{"StreamStride", nullptr,
                  [](ReuseDraw& s) { s.state().streams[0].stride = 2 * sizeof(TestVertex); }},
        ReuseCase{"AttributeOffset", nullptr, [](ReuseDraw& s) { s.state().attributes[1].offset = 32; }},
        ReuseCase{"AttributeFormat", nullptr,
                  [](ReuseDraw& s) { s.state().attributes[0].format = TexelFormat::RG32Float; }},
        // The same vertex data further on: only the vertex indices differ.
        ReuseCase{"StartVertex", nullptr, [](ReuseDraw& s) { s.startVertex = 3; }},
        // A second triangle over the first, from the copy: only its vertex indices show.
        ReuseCase{"VertexCount", nullptr, [](ReuseDraw& s) { s.vertexCount = 6; }},
        ReuseCase{"VertexCountOfAShaderWithoutInputs", [](ReuseDraw& s) { s.state().vertexShader = &s.cornerShader; },
                  [](ReuseDraw& s) { s.vertexCount = 6; }},
        ReuseCase{"Topology", [](ReuseDraw& s) { s.vertexCount = 4; },
                  [](ReuseDraw& s) { s.state().topology = Topology::TriangleStrip; }},
        ReuseCase{"VertexShader", nullptr, [](ReuseDraw& s) { s.state().vertexShader = &s.otherConstantShader; }},
        ReuseCase{"ConstantValue", nullptr, [](ReuseDraw& s) { s.constants[0] = 0.375f; }},
        ReuseCase{"ConstantBufferSize", nullptr,
                  [](ReuseDraw& s) { s.state().vertexBindings.constantBufferSizes[kConstantSlot] = 2; }},
        ReuseCase{"ConstantBufferUnbound", nullptr,
                  [](ReuseDraw& s) { s.state().vertexBindings.constantBuffers[kConstantSlot] = nullptr; }},
        // The same bytes, but the float now at the start of the next buffer.
        ReuseCase{"ConstantsMovedToTheNextBuffer",
                  [](ReuseDraw& s) {
                    s.state().vertexShader = &s.twoBufferShader;
                    s.constants.assign(1, 0.25f);
                    s.scales.clear();
                    s.bindStreams();
                  },
                  [](ReuseDraw& s) {
                    s.constants.swap(s.scales);
                    s.bindStreams();
                  }},
        ReuseCase{"ViewportPlace", nullptr, [](ReuseDraw& s) { s.state().viewport.x = 2; }},
        ReuseCase{"ViewportDepthRange", nullptr, [](ReuseDraw& s) { s.state().viewport.maxDepth = 0.5f; }},
        ReuseCase{"DepthClip", [](ReuseDraw& s) { s.vertices[0].position[2] = 1.5f; },
                  [](ReuseDraw& s) { s.state().raster.depthClip = false; }},
        ReuseCase{"CullMode", nullptr, [](ReuseDraw& s) { s.state().raster.cull = gpu::CullMode::Front; }},
        ReuseCase{"FrontCounterClockwise", [](ReuseDraw& s) { s.state().raster.cull = gpu::CullMode::Back; },
                  [](ReuseDraw& s) { s.state().raster.frontCounterClockwise = true; }},
        ReuseCase{"Scissor", nullptr,
                  [](ReuseDraw& s) {
                    gpu::RasterState& r = s.state().raster;
                    r.scissorEnable = true;
                    r.scissor[0] = 2, r.scissor[1] = 3, r.scissor[2] = 9, r.scissor[3] = 12;
                  }},
        ReuseCase{"PixelShaderVaryings", nullptr, [](ReuseDraw& s) { s.state().pixelShader = s.otherPixelShader.get(); }},
        // Up rather than to nearest: the constant adds a bit to attribute 1.  In
        // one tile, which the drawing thread shades under the same mode.
        ReuseCase{"RoundingMode",
                  [](ReuseDraw& s) {
                    s.constants[0] = 1.0f / (1 << 30);
                    gpu::RasterState& r = s.state().raster;
                    r.scissorEnable = true;
                    r.scissor[0] = 0, r.scissor[1] = 0, r.scissor[2] = kSize, r.scissor[3] = 8;
                  },
                  [](ReuseDraw& s) { s.mxcsr = (s.mxcsr & ~_MM_ROUND_MASK) | _MM_ROUND_UP; }},
        // Draws that are set up every time.
        ReuseCase{"GeometryShaderConstants", useGeometryShader, [](ReuseDraw& s) { s.geometryConstants[0] = 2; }},
        ReuseCase{"TextureOfASamplingVertexShader",
                  [](ReuseDraw& s) { s.state().vertexShader = &s.textureShader; },
                  [](ReuseDraw& s) { reinterpret_cast<float*>(s.texture.data())[0] = 0.5f; }},
        ReuseCase{"StateOfAVertexShaderOfUnknownReads",
                  [](ReuseDraw& s) { s.state().vertexShader = &s.unknownShader; },
                  [](ReuseDraw& s) { s.unknownShader.unknownOffset = 0.5f; }},
        ReuseCase{"VertexInTheSecondBatch", drawManyTriangles, [](ReuseDraw& s) { s.vertices[64].position[0] = 0.5f; }},
        ReuseCase{"ConstantPastTheComparedBytes", readLargeConstants, [](ReuseDraw& s) { s.constants[1500] = 2; }}),
    [](const testing::TestParamInfo<ReuseCase>& info) { return std::string(info.param.name); });

TEST(PipelineSetupReuse, ARepeatedDrawShadesItsVerticesOnce) {
  ReuseDraw s;
  const std::vector<uint8_t> first = s.draw();
  const std::vector<uint8_t> second = s.draw();
  EXPECT_EQ(s.constantShader.runs, 1);
  EXPECT_TRUE(first == second);
}

}  // namespace
}  // namespace pipeline_test
