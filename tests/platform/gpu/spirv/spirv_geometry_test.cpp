// Geometry shaders in SPIR-V assembly: a point becomes a quad of four vertices
// in one strip; the declared maximum vertex count bounds what is emitted.
#include <string>
#include <vector>

#include "spirv_test_support.h"

namespace {

// A copy of one vertex as it was at the moment of emission. The shaders store to the same output
// variables on every pass, so keeping only pointers could not be relied on to preserve earlier
// vertices.
struct Emitted {
  float position[4];
  // Indexed by location, then component.
  float outputs[gpu::kMaxIoLocations][4];
};

// Keeps everything a run emits, in order, so that the tests can check it afterwards.
class RecordingSink : public gpu::GeometrySink {
 public:
  std::vector<Emitted> vertices;
  // Running totals, not lengths: two strips of four vertices would be recorded as 4 and 8.
  std::vector<size_t> strips;  // vertex count at each endPrimitive
  void emitVertex(const float position[4], const float outputs[gpu::kMaxIoLocations][4]) override {
    Emitted e;
    // The size is taken from the member because the array parameters are really pointers;
    // sizeof(position) would give the size of a pointer. The same goes for `outputs` below.
    std::memcpy(e.position, position, sizeof(e.position));
    std::memcpy(e.outputs, outputs, sizeof(e.outputs));
    vertices.push_back(e);
  }
  void endPrimitive() override { strips.push_back(vertices.size()); }
};

// The declarations both geometry shaders share: types, constants and a
// counting loop's constants.
const char* kGeometryTypes = R"(
       %void = OpTypeVoid
     %fnVoid = OpTypeFunction %void
       %bool = OpTypeBool
      %float = OpTypeFloat 32
        %int = OpTypeInt 32 1
       %uint = OpTypeInt 32 0
    %v2float = OpTypeVector %float 2
    %v4float = OpTypeVector %float 4
     %ptrInV = OpTypePointer Input %v4float
     %ptrOut = OpTypePointer Output %v4float
         %i0 = OpConstant %int 0
         %i1 = OpConstant %int 1
         %i3 = OpConstant %int 3
         %i4 = OpConstant %int 4
         %i5 = OpConstant %int 5
         %u1 = OpConstant %uint 1
         %u3 = OpConstant %uint 3
         %f0 = OpConstant %float 0
         %f1 = OpConstant %float 1
         %f2 = OpConstant %float 2
      %v2one = OpConstantComposite %v2float %f1 %f1
     %v2zero = OpConstantComposite %v2float %f0 %f0
)";

// Four corners of a quad around the point, in one strip, half the size of
// the constant buffer's HalfSize (b1) apart; the texture coordinate carries the
// corner and the input's x.
const std::string kPointToQuad = std::string(R"(
               OpCapability Geometry
               OpMemoryModel Logical GLSL450
               OpEntryPoint Geometry %main "main" %inpos %intc %outpos %outtc
               OpExecutionMode %main InputPoints
               OpExecutionMode %main Invocations 1
               OpExecutionMode %main OutputTriangleStrip
               OpExecutionMode %main OutputVertices 4
               OpDecorate %inpos BuiltIn Position
               OpDecorate %outpos BuiltIn Position
               OpDecorate %intc Location 0
               OpDecorate %outtc Location 0
               OpDecorate %Size Block
               OpMemberDecorate %Size 0 Offset 0
               OpDecorate %cb DescriptorSet 0
               OpDecorate %cb Binding 1
)") + kGeometryTypes + R"(
       %Size = OpTypeStruct %v2float
    %ptrSize = OpTypePointer Uniform %Size
     %ptrUV2 = OpTypePointer Uniform %v2float
       %arr1 = OpTypeArray %v4float %u1
    %ptrArr1 = OpTypePointer Input %arr1
         %cb = OpVariable %ptrSize Uniform
      %inpos = OpVariable %ptrArr1 Input
       %intc = OpVariable %ptrArr1 Input
     %outpos = OpVariable %ptrOut Output
      %outtc = OpVariable %ptrOut Output
       %main = OpFunction %void None %fnVoid
      %entry = OpLabel
         %pp = OpAccessChain %ptrInV %inpos %i0
        %pos = OpLoad %v4float %pp
         %tp = OpAccessChain %ptrInV %intc %i0
         %tc = OpLoad %v4float %tp
        %tcx = OpCompositeExtract %float %tc 0
         %hp = OpAccessChain %ptrUV2 %cb %i0
       %half = OpLoad %v2float %hp
               OpBranch %head
       %head = OpLabel
          %i = OpPhi %int %i0 %entry %in1 %cont
               OpLoopMerge %done %cont None
         %go = OpSLessThan %bool %i %i4
               OpBranchConditional %go %body %done
       %body = OpLabel
         %bx = OpBitwiseAnd %int %i %i1
         %by = OpShiftRightArithmetic %int %i %i1
         %cx = OpConvertSToF %float %bx
         %cy = OpConvertSToF %float %by
     %corner = OpCompositeConstruct %v2float %cx %cy
         %c2 = OpVectorTimesScalar %v2float %corner %f2
        %c21 = OpFSub %v2float %c2 %v2one
        %off = OpFMul %v2float %c21 %half
       %off4 = OpVectorShuffle %v4float %off %v2zero 0 1 2 3
          %o = OpFAdd %v4float %pos %off4
               OpStore %outpos %o
        %otc = OpCompositeConstruct %v4float %cx %cy %tcx %f1
               OpStore %outtc %otc
               OpEmitVertex
               OpBranch %cont
       %cont = OpLabel
        %in1 = OpIAdd %int %i %i1
               OpBranch %head
       %done = OpLabel
               OpEndPrimitive
               OpReturn
               OpFunctionEnd
)";

// Checks first what the program reports about itself, then what it emits. The second half uses the
// locations found in the first to place the input and read the output.
TEST(GeometryShader, TurnsAPointIntoAQuad) {
  auto program = spirv_test::buildAssembly(kPointToQuad);
  ASSERT_TRUE(program);
  // These four restate the module's execution modes: InputPoints, OutputTriangleStrip and
  // OutputVertices 4, on a Geometry entry point.
  EXPECT_EQ(program->stage(), gpu::ShaderStage::Geometry);
  EXPECT_EQ(program->maxVertices(), 4);
  EXPECT_EQ(program->inputPrimitive(), gpu::GeometryPrimitive::Point);
  EXPECT_EQ(program->outputTopology(), gpu::GeometryOutputTopology::TriangleStrip);
  // -1 means not found. Position is also listed among the inputs and outputs but is marked as a
  // built-in, so the loops pass over it and stop at the texture coordinate's location.
  int inLocation = -1, outLocation = -1;
  for (const auto& in : program->inputs())
    if (in.builtin == gpu::BuiltIn::None) inLocation = in.location;
  for (const auto& out : program->outputs())
    if (out.builtin == gpu::BuiltIn::None) outLocation = out.location;
  // Both are used as array indices below, so the test has to end here if either is still -1.
  ASSERT_GE(inLocation, 0);
  ASSERT_GE(outLocation, 0);

  // Only the first two floats are read, as %Size is a single two-component vector at offset 0.
  // Different values for x and y would expose swapped axes.
  float halfSize[4] = {0.25f, 0.5f, 0, 0};
  gpu::ShaderBindings bindings;
  // Slot 1 corresponds to Binding 1 on %cb.
  bindings.constantBuffers[1] = reinterpret_cast<const uint8_t*>(halfSize);
  bindings.constantBufferSizes[1] = sizeof(halfSize);
  gpu::GeometryInput input;
  input.vertexCount = 1;
  float position[4] = {1, 2, 0.5f, 1};
  std::memcpy(input.position[0], position, sizeof(position));
  // The shader passes this component on as the third one of its texture coordinate, which ties
  // each emitted vertex back to the input.
  input.inputs[0][inLocation][0] = 7;
  RecordingSink sink;
  program->runGeometry(bindings, input, sink);

  // ASSERT, since the loop below indexes four vertices.
  ASSERT_EQ(sink.vertices.size(), 4u);
  // One entry of 4 means a single OpEndPrimitive, issued after the last vertex and not in between.
  ASSERT_EQ(sink.strips, std::vector<size_t>{4});
  for (int i = 0; i < 4; ++i) {
    // The low bit of i picks the column and the next bit the row, so the corners come as (0,0),
    // (1,0), (0,1), (1,1), the zigzag order in which a strip's two triangles form a quad.
    float cx = float(i & 1), cy = float(i >> 1);
    const Emitted& v = sink.vertices[i];
    // cx * 2 - 1 turns 0 and 1 into -1 and 1. Vertex 1 lies at x = 1 + 0.25 = 1.25 and y = 2 - 0.5
    // = 1.5; vertex 2 at 0.75 and 2.5.
    EXPECT_EQ(v.position[0], 1 + (cx * 2 - 1) * 0.25f) << "vertex " << i;
    EXPECT_EQ(v.position[1], 2 + (cy * 2 - 1) * 0.5f) << "vertex " << i;
    // z and w keep the input's values, because the shuffle fills the last two components of the
    // offset from %v2zero.
    EXPECT_EQ(v.position[2], 0.5f);
    EXPECT_EQ(v.position[3], 1.0f);
    EXPECT_EQ(v.outputs[outLocation][0], cx);
    EXPECT_EQ(v.outputs[outLocation][1], cy);
    EXPECT_EQ(v.outputs[outLocation][2], 7.0f);
    EXPECT_EQ(v.outputs[outLocation][3], 1.0f);
  }
}

// The loop emits five times while OutputVertices is 3, so the last two emissions must not reach
// the sink. The module also covers a three-vertex input indexed by a value computed in the loop.
TEST(GeometryShader, StopsAtTheMaximumVertexCount) {
  // Five vertices, vertex i the input's vertex i % 3 times i + 1.
  auto program = spirv_test::buildAssembly(std::string(R"(
               OpCapability Geometry
               OpMemoryModel Logical GLSL450
               OpEntryPoint Geometry %main "main" %inpos %outpos
               OpExecutionMode %main Triangles
               OpExecutionMode %main Invocations 1
               OpExecutionMode %main OutputLineStrip
               OpExecutionMode %main OutputVertices 3
               OpDecorate %inpos BuiltIn Position
               OpDecorate %outpos BuiltIn Position
)") + kGeometryTypes + R"(
       %arr3 = OpTypeArray %v4float %u3
    %ptrArr3 = OpTypePointer Input %arr3
      %inpos = OpVariable %ptrArr3 Input
     %outpos = OpVariable %ptrOut Output
       %main = OpFunction %void None %fnVoid
      %entry = OpLabel
               OpBranch %head
       %head = OpLabel
          %i = OpPhi %int %i0 %entry %in1 %cont
               OpLoopMerge %done %cont None
         %go = OpSLessThan %bool %i %i5
               OpBranchConditional %go %body %done
       %body = OpLabel
          %k = OpSRem %int %i %i3
          %p = OpAccessChain %ptrInV %inpos %k
          %v = OpLoad %v4float %p
        %in1 = OpIAdd %int %i %i1
          %f = OpConvertSToF %float %in1
          %o = OpVectorTimesScalar %v4float %v %f
               OpStore %outpos %o
               OpEmitVertex
               OpBranch %cont
       %cont = OpLabel
               OpBranch %head
       %done = OpLabel
               OpReturn
               OpFunctionEnd
)");
  ASSERT_TRUE(program);
  EXPECT_EQ(program->inputPrimitive(), gpu::GeometryPrimitive::Triangle);
  EXPECT_EQ(program->outputTopology(), gpu::GeometryOutputTopology::LineStrip);
  gpu::ShaderBindings bindings;
  gpu::GeometryInput input;
  input.vertexCount = 3;
  // Each component gets a distinct value, tens for the vertex and units for the component, so a
  // mixed-up index shows in the result.
  for (int v = 0; v < 3; ++v)
    for (int c = 0; c < 4; ++c) input.position[v][c] = float(10 * v + c);
  RecordingSink sink;
  program->runGeometry(bindings, input, sink);
  // Three, not five. The strips are not checked, because this shader has no OpEndPrimitive.
  ASSERT_EQ(sink.vertices.size(), 3u);
  // The first three passes read input vertices 0, 1 and 2, so i % 3 is simply i here. Vertex 1,
  // component 2 is (10 + 2) * 2 = 24.
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(sink.vertices[i].position[c], float(10 * i + c) * (i + 1));
}

}  // namespace
