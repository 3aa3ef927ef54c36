// Matrices in HLSL's row-vector convention against constant buffers filled as
// the compiler's reflection describes them, plus arrays in constant buffers
// with constant and per-vertex indices: the route from HLSL, a vertex shader
// over a VertexBatch.  And constant buffers that are unbound or too short, in
// SPIR-V assembly.
#include <algorithm>

#include "spirv_test_support.h"

namespace {

// pos, a and b treat p as a row vector, while c.xy treats it as a column, so a transposed matrix
// shows up. Pair is indexed once by vertex id and once by a constant, and transpose(Rows)[1][2] is
// element (2, 1) of Rows.
const char* kSource = R"(
cbuffer Transforms : register(b0) {
  float4x4 Plain;
  row_major float4x4 Rows;
  float4x3 Tall;
  float4 Bias;
  float2 Pair[3];
  int Index;
};
struct VSOut { float4 pos : SV_Position; float4 a : TEXCOORD0; float4 b : TEXCOORD1; float4 c : TEXCOORD2; };
VSOut VS(float4 p : POSITION, uint id : SV_VertexID) {
  VSOut o;
  o.pos = mul(p, Plain);
  o.a = mul(p, Rows) + Bias;
  o.b = float4(mul(p, Tall), Pair[id % 3].y);
  o.c = float4(mul(Plain, p).xy, Pair[Index].x, transpose(Rows)[1][2]);
  return o;
}
)";

// HLSL element (row i, column j) of each matrix.
float plain(int i, int j) { return float(i * 4 + j + 1); }
// None of the three matrices is symmetric: elements (0, 1) and (1, 0) are 2 and 5 in plain, 0 and
// 1 here, -0.5 and 0.5 in tall.
float rowsM(int i, int j) { return float((i + 1) * (j + 2)) - 3.0f; }
float tall(int i, int j) { return float(i - j) * 0.5f; }

// A failed ASSERT returns from this helper alone: the write is skipped and the test is marked
// failed, but the caller carries on.
void put(std::vector<uint8_t>& buffer, uint32_t offset, float value) {
  ASSERT_LE(offset + 4, buffer.size());
  std::memcpy(buffer.data() + offset, &value, 4);
}

// The pointer leads into cb.members, so it is good only while the container lives; null means the
// reflection has no such member.
const d3dc::ConstantBufferMember* member(const d3dc::ConstantBuffer& cb, const char* name) {
  auto it = std::find_if(cb.members.begin(), cb.members.end(), [&](const auto& m) { return m.name == name; });
  return it == cb.members.end() ? nullptr : &*it;
}

// SPIR-V reads HLSL row i as matrix column i; where that column's elements lie
// follows the reflected layout.
void putMatrix(std::vector<uint8_t>& buffer, const d3dc::ConstantBufferMember& m, float (*value)(int, int)) {
  // c is the HLSL row and r the HLSL column, hence value(c, r). Tall, a float4x3, is walked as
  // four columns of three.
  for (uint32_t c = 0; c < m.columns; ++c)
    for (uint32_t r = 0; r < m.rows; ++r) {
      // With a stride of 16, HLSL element (1, 2) goes to 2 * 16 + 4 = 36 when rowMajor is set and
      // to 16 + 8 = 24 when it is not.
      uint32_t at = m.rowMajor ? r * m.matrixStride + c * 4 : c * m.matrixStride + r * 4;
      put(buffer, m.offset + at, value(int(c), int(r)));
    }
}

TEST(Matrices, RowVectorProductsMatchHlsl) {
  d3dc::ShaderContainer container;
  auto program = spirv_test::build(kSource, "VS", "vs_5_0", &container);
  ASSERT_TRUE(program);
  ASSERT_EQ(container.reflection.constantBuffers.size(), 1u);
  const d3dc::ConstantBuffer& cb = container.reflection.constantBuffers[0];
  std::vector<uint8_t> buffer(cb.size, 0);
  // Checked up front because the lines below dereference these pointers without looking.
  for (const char* name : {"Plain", "Rows", "Tall", "Bias", "Pair", "Index"}) ASSERT_TRUE(member(cb, name)) << name;
  putMatrix(buffer, *member(cb, "Plain"), plain);
  putMatrix(buffer, *member(cb, "Rows"), rowsM);
  putMatrix(buffer, *member(cb, "Tall"), tall);
  for (int k = 0; k < 4; ++k) put(buffer, member(cb, "Bias")->offset + 4 * k, 100.0f * (k + 1));
  // Array elements in an HLSL constant buffer start on 16-byte boundaries, so Pair[2] is at offset
  // 32 and holds 20 and 21.
  for (int e = 0; e < 3; ++e)
    for (int k = 0; k < 2; ++k) put(buffer, member(cb, "Pair")->offset + 16 * e + 4 * k, float(10 * e + k));
  int32_t index = 2;
  std::memcpy(buffer.data() + member(cb, "Index")->offset, &index, 4);

  gpu::ShaderBindings bindings;
  // The binding refers to the vector's storage, so buffer must not be resized before the run.
  bindings.constantBuffers[cb.slot] = buffer.data();
  bindings.constantBufferSizes[cb.slot] = static_cast<uint32_t>(buffer.size());

  ASSERT_EQ(container.reflection.inputs.size(), 2u);
  int positionLocation = -1;
  // The shader's other input is SV_VertexID, a built-in, so the input without one is POSITION.
  for (const auto& in : program->inputs())
    if (in.builtin == gpu::BuiltIn::None) positionLocation = in.location;
  ASSERT_GE(positionLocation, 0);
  auto batch = std::make_unique<gpu::VertexBatch>();  // value-initialised: all zero
  batch->count = 5;
  // Vertex 0 is (1, 0, -1, -5) and vertex 1 is (2, 2, 2, -4).
  auto p = [](int v, int k) { return float(v + 1) * (k == 3 ? 1.0f : float(k + 1)) - 2.0f * k; };
  for (int v = 0; v < 5; ++v) {
    // Ids start at 7, so id % 3 gives 1, 2, 0, 1, 2; a shader indexing by lane would get 0, 1, 2,
    // 0, 1 instead.
    batch->vertexIndex[v] = uint32_t(v + 7);
    for (int k = 0; k < 4; ++k) batch->inputs[positionLocation][k][v] = p(v, k);
  }
  program->runVertices(bindings, *batch);

  int loc[3] = {-1, -1, -1};
  // Locations are looked up by semantic, not assumed from the order of declaration.
  for (const auto& out : container.reflection.outputs)
    if (out.semanticName == "TEXCOORD" && out.semanticIndex < 3) loc[out.semanticIndex] = out.location;
  ASSERT_GE(loc[2], 0);
  for (int v = 0; v < 5; ++v) {
    for (int j = 0; j < 4; ++j) {
      float pos = 0, a = 0, mv = 0;
      for (int i = 0; i < 4; ++i) {
        // For vertex 0 and j = 0, pos is 1 - 9 - 65 = -73 down a column of plain, while mv is 1 -
        // 3 - 20 = -22 along a row.
        pos += p(v, i) * plain(i, j);
        a += p(v, i) * rowsM(i, j);
        mv += plain(j, i) * p(v, i);
      }
      // Compared within a few units in the last place, since the shader may add the terms in
      // another order.
      EXPECT_FLOAT_EQ(batch->position[j][v], pos) << "vertex " << v << " column " << j;
      EXPECT_FLOAT_EQ(batch->outputs[loc[0]][j][v], a + 100.0f * (j + 1)) << "vertex " << v;
      if (j < 2) {
        EXPECT_FLOAT_EQ(batch->outputs[loc[2]][j][v], mv) << "vertex " << v;
      }
      if (j < 3) {
        float b = 0;
        for (int i = 0; i < 4; ++i) b += p(v, i) * tall(i, j);
        EXPECT_FLOAT_EQ(batch->outputs[loc[1]][j][v], b) << "vertex " << v;
      }
    }
    // Vertex 0 has id 7, so it reads Pair[1].y = 11.
    EXPECT_EQ(batch->outputs[loc[1]][3][v], float(10 * ((v + 7) % 3) + 1)) << "vertex " << v;
    EXPECT_EQ(batch->outputs[loc[2]][2][v], 20.0f);
    // Rows element (2, 1) is 3 * 3 - 3 = 6.
    EXPECT_EQ(batch->outputs[loc[2]][3][v], rowsM(2, 1));
  }
}

TEST(ConstantBuffers, UnboundOrShortBuffersReadZero) {
  // out = A + B * 2 with A and B the two float4s of constant buffer b3.
  auto program = spirv_test::buildAssembly(R"(
               OpCapability Shader
               OpMemoryModel Logical GLSL450
               OpEntryPoint Fragment %main "main" %out
               OpExecutionMode %main OriginUpperLeft
               OpDecorate %out Location 0
               OpDecorate %C Block
               OpMemberDecorate %C 0 Offset 0
               OpMemberDecorate %C 1 Offset 16
               OpDecorate %cb DescriptorSet 0
               OpDecorate %cb Binding 3
       %void = OpTypeVoid
     %fnVoid = OpTypeFunction %void
      %float = OpTypeFloat 32
        %int = OpTypeInt 32 1
    %v4float = OpTypeVector %float 4
          %C = OpTypeStruct %v4float %v4float
       %ptrC = OpTypePointer Uniform %C
      %ptrUV = OpTypePointer Uniform %v4float
     %ptrOut = OpTypePointer Output %v4float
         %cb = OpVariable %ptrC Uniform
        %out = OpVariable %ptrOut Output
         %i0 = OpConstant %int 0
         %i1 = OpConstant %int 1
         %f2 = OpConstant %float 2
       %main = OpFunction %void None %fnVoid
      %entry = OpLabel
         %pa = OpAccessChain %ptrUV %cb %i0
         %pb = OpAccessChain %ptrUV %cb %i1
          %a = OpLoad %v4float %pa
          %b = OpLoad %v4float %pb
         %b2 = OpVectorTimesScalar %v4float %b %f2
          %r = OpFAdd %v4float %a %b2
               OpStore %out %r
               OpReturn
               OpFunctionEnd
)");
  ASSERT_TRUE(program);
  gpu::ShaderBindings bindings;
  auto batch = spirv_test::pixelBatch();
  // With nothing bound, A and B both have to read as zero.
  program->runPixels(bindings, *batch);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(batch->outputs[0][k][0], 0.0f);
  float a[4] = {1, 2, 3, 4};  // B lies past the end of this buffer
  bindings.constantBuffers[3] = reinterpret_cast<const uint8_t*>(a);
  // The size of 16 bytes covers A and ends where B begins. B must read as zero, so the sum is A
  // unchanged; the last lane is checked this time, the first one before.
  bindings.constantBufferSizes[3] = sizeof(a);
  program->runPixels(bindings, *batch);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(batch->outputs[0][k][63], a[k]);
}

}  // namespace
