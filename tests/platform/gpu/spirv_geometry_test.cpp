// Geometry shaders: a point becomes a quad of four vertices in one strip; the
// declared maximum vertex count bounds what is emitted.
#include <vector>

#include "spirv_test_support.h"

namespace {

// Holds its own copy of the data of one vertex, so the recording does not depend on the caller's
// arrays.
struct Emitted {
  float position[4];
  float outputs[gpu::kMaxIoLocations][4];
};

class RecordingSink : public gpu::GeometrySink {
 public:
  std::vector<Emitted> vertices;
  // The entries are running totals, not strip lengths: two strips of four would record 4 and 8.
  std::vector<size_t> strips;  // vertex count at each endPrimitive
  void emitVertex(const float position[4], const float outputs[gpu::kMaxIoLocations][4]) override {
    Emitted e;
    // The size is taken from the member, because the array parameter is really a pointer and its
    // sizeof would be the pointer's size.
    std::memcpy(e.position, position, sizeof(e.position));
    std::memcpy(e.outputs, outputs, sizeof(e.outputs));
    vertices.push_back(e);
  }
  void endPrimitive() override { strips.push_back(vertices.size()); }
};

// Bit 0 of i picks the x side and bit 1 the y side, giving corners (0,0), (1,0), (0,1), (1,1), the
// zigzag order a triangle strip needs. corner * 2 - 1 turns 0 and 1 into -1 and 1. The point's
// tc.x travels in z to show that inputs reach every vertex.
const char* kPointToQuad = R"(
cbuffer Size : register(b1) { float2 HalfSize; };
struct V { float4 pos : SV_Position; float4 tc : TEXCOORD0; };
[maxvertexcount(4)]
void GS(point V input[1], inout TriangleStream<V> stream) {
  for (int i = 0; i < 4; ++i) {
    V o;
    float2 corner = float2(i & 1, i >> 1);
    o.pos = input[0].pos + float4((corner * 2 - 1) * HalfSize, 0, 0);
    o.tc = float4(corner, input[0].tc.x, 1);
    stream.Append(o);
  }
  stream.RestartStrip();
}
)";

TEST(GeometryShader, TurnsAPointIntoAQuad) {
  d3dc::ShaderContainer container;
  auto program = spirv_test::build(kPointToQuad, "GS", "gs_5_0", &container);
  ASSERT_TRUE(program);
  EXPECT_EQ(program->stage(), gpu::ShaderStage::Geometry);
  EXPECT_EQ(program->maxVertices(), 4);
  EXPECT_EQ(program->inputPrimitive(), gpu::GeometryPrimitive::Point);
  EXPECT_EQ(program->outputTopology(), gpu::GeometryOutputTopology::TriangleStrip);
  // -1 means not found. Skipping built-ins leaves out the position, so the one remaining variable
  // on each side is TEXCOORD0.
  int inLocation = -1, outLocation = -1;
  for (const auto& in : program->inputs())
    if (in.builtin == gpu::BuiltIn::None) inLocation = in.location;
  for (const auto& out : program->outputs())
    if (out.builtin == gpu::BuiltIn::None) outLocation = out.location;
  // Both locations index arrays below, so the test must stop here if either is missing.
  ASSERT_GE(inLocation, 0);
  ASSERT_GE(outLocation, 0);

  float halfSize[4] = {0.25f, 0.5f, 0, 0};
  gpu::ShaderBindings bindings;
  // Index 1 matches register b1 in the shader.
  bindings.constantBuffers[1] = reinterpret_cast<const uint8_t*>(halfSize);
  bindings.constantBufferSizes[1] = sizeof(halfSize);
  gpu::GeometryInput input;
  input.vertexCount = 1;
  float position[4] = {1, 2, 0.5f, 1};
  std::memcpy(input.position[0], position, sizeof(position));
  input.inputs[0][inLocation][0] = 7;
  RecordingSink sink;
  program->runGeometry(bindings, input, sink);

  ASSERT_EQ(sink.vertices.size(), 4u);
  // The braces make a vector with the single element 4: one strip, closed after the fourth vertex.
  ASSERT_EQ(sink.strips, std::vector<size_t>{4});
  // Vertex 1 has corner (1, 0), so its position is x = 1 + 0.25 = 1.25 and y = 2 - 0.5 = 1.5, with
  // z and w unchanged.
  for (int i = 0; i < 4; ++i) {
    float cx = float(i & 1), cy = float(i >> 1);
    const Emitted& v = sink.vertices[i];
    EXPECT_EQ(v.position[0], 1 + (cx * 2 - 1) * 0.25f) << "vertex " << i;
    EXPECT_EQ(v.position[1], 2 + (cy * 2 - 1) * 0.5f) << "vertex " << i;
    EXPECT_EQ(v.position[2], 0.5f);
    EXPECT_EQ(v.position[3], 1.0f);
    EXPECT_EQ(v.outputs[outLocation][0], cx);
    EXPECT_EQ(v.outputs[outLocation][1], cy);
    EXPECT_EQ(v.outputs[outLocation][2], 7.0f);
    EXPECT_EQ(v.outputs[outLocation][3], 1.0f);
  }
}

TEST(GeometryShader, StopsAtTheMaximumVertexCount) {
  // The loop appends five vertices but declares three. The factor i + 1 makes each one different,
  // even where i % 3 returns to the same input.
  const char* source = R"(
struct V { float4 pos : SV_Position; };
[maxvertexcount(3)]
void GS(triangle V input[3], inout LineStream<V> stream) {
  for (int i = 0; i < 5; ++i) { V o; o.pos = input[i % 3].pos * (i + 1); stream.Append(o); }
}
)";
  auto program = spirv_test::build(source, "GS", "gs_5_0");
  ASSERT_TRUE(program);
  EXPECT_EQ(program->inputPrimitive(), gpu::GeometryPrimitive::Triangle);
  EXPECT_EQ(program->outputTopology(), gpu::GeometryOutputTopology::LineStrip);
  gpu::ShaderBindings bindings;
  gpu::GeometryInput input;
  input.vertexCount = 3;
  for (int v = 0; v < 3; ++v)
    for (int c = 0; c < 4; ++c) input.position[v][c] = float(10 * v + c);
  RecordingSink sink;
  program->runGeometry(bindings, input, sink);
  // Asserted, because the loop below reads three elements.
  ASSERT_EQ(sink.vertices.size(), 3u);
  // Vertex 1 is input 1 times 2, so its last component is 13 * 2 = 26. The first three vertices
  // must be the ones kept.
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(sink.vertices[i].position[c], float(10 * i + c) * (i + 1));
}

}  // namespace
