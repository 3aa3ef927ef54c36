// Modules written in SPIR-V assembly, for what the HLSL compiler never emits:
// function calls (inlined at analysis), and malformed or unsupported modules
// that must be rejected with a message naming the problem.
#include <string>
#include <vector>

#include "spirv_test_support.h"

namespace {

using spirv_test::assemble;

// Builds SPIR-V modules as text, assembles them to words and hands them to
// `ShaderProgram::create`. Accepted modules are mostly run over a whole batch and checked lane by
// lane, and refused ones are checked for the words in their error string. `kHeader` supplies the
// types, constants and interface variables; `kCall` or `module()` adds the function after it and
// refers to the header's ids by name, so added text must not define those ids again.
// `geometryModule()` stands apart from the header, because its stage and its arrayed input differ.
const char* kHeader = R"(
               OpCapability Shader
               OpMemoryModel Logical GLSL450
               OpEntryPoint Fragment %main "main" %in %out
               OpExecutionMode %main OriginUpperLeft
               OpDecorate %in Location 0
               OpDecorate %out Location 0
       %void = OpTypeVoid
     %fnVoid = OpTypeFunction %void
      %float = OpTypeFloat 32
       %bool = OpTypeBool
    %v4float = OpTypeVector %float 4
      %ptrIn = OpTypePointer Input %v4float
     %ptrOut = OpTypePointer Output %v4float
  %ptrFloat = OpTypePointer Function %float
         %in = OpVariable %ptrIn Input
        %out = OpVariable %ptrOut Output
     %float0 = OpConstant %float 0
     %float2 = OpConstant %float 2
     %float5 = OpConstant %float 5
)";

// twiceUnless(p, limit): if *p > limit { *p = 5; return limit } else { *p *= 2; return *p }
const char* kCall = R"(
    %fnFloat = OpTypeFunction %float %ptrFloat %float
       %main = OpFunction %void None %fnVoid
      %entry = OpLabel
          %x = OpVariable %ptrFloat Function
          %v = OpLoad %v4float %in
         %vx = OpCompositeExtract %float %v 0
         %vy = OpCompositeExtract %float %v 1
               OpStore %x %vx
          %r = OpFunctionCall %float %twiceUnless %x %vy
      %after = OpLoad %float %x
        %res = OpCompositeConstruct %v4float %r %after %float0 %float0
               OpStore %out %res
               OpReturn
               OpFunctionEnd
%twiceUnless = OpFunction %float None %fnFloat
          %p = OpFunctionParameter %ptrFloat
      %limit = OpFunctionParameter %float
         %b0 = OpLabel
         %pv = OpLoad %float %p
        %big = OpFOrdGreaterThan %bool %pv %limit
               OpSelectionMerge %b2 None
               OpBranchConditional %big %b1 %b2
         %b1 = OpLabel
               OpStore %p %float5
               OpReturnValue %limit
         %b2 = OpLabel
         %tw = OpFMul %float %pv %float2
               OpStore %p %tw
               OpReturnValue %tw
               OpFunctionEnd
)";

// Each lane passes its own number as `*p` and 20 as the limit. Lane 3 doubles to 6 and returns 6,
// so both components are 6; a lane 21 would return 20 and leave 5 in `%x`. Block `%b1` returns
// early, so a lane that took it must stay out of `%b2` after inlining, or its 5 would be
// overwritten with 42. At exactly 20 the comparison is false and the lane doubles.
TEST(FunctionCalls, AreInlinedAndRunPerLane) {
  std::vector<uint32_t> words = assemble(std::string(kHeader) + kCall);
  std::string error;
  auto program = gpu::ShaderProgram::create(words.data(), words.size(), error);
  ASSERT_TRUE(program) << error;
  auto batch = spirv_test::pixelBatch();
  for (int l = 0; l < gpu::kBatchLanes; ++l) spirv_test::setInput(*batch, 0, l, {{float(l), 20.0f, 0, 0}});
  gpu::ShaderBindings bindings;
  program->runPixels(bindings, *batch);
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    bool big = float(l) > 20.0f;
    EXPECT_EQ(batch->outputs[0][0][l], big ? 20.0f : 2.0f * l) << "lane " << l;
    EXPECT_EQ(batch->outputs[0][1][l], big ? 5.0f : 2.0f * l) << "lane " << l;
  }
}

// A body that writes the input to the output, after extra declarations.
std::string module(const std::string& declarations, const std::string& body = "", const std::string& result = "%v") {
  // The declarations land after the header's types and before the function, so they can use ids
  // such as `%float`. The body runs once `%v` holds the input, and `result` names the
  // four-component id that is stored last. The newlines around both pieces mean that neither has
  // to end with one.
  return std::string(kHeader) + declarations + R"(
       %main = OpFunction %void None %fnVoid
      %entry = OpLabel
          %v = OpLoad %v4float %in
)" + body + "\nOpStore %out " + result + R"(
               OpReturn
               OpFunctionEnd
)";
}

// The output is read back between the making of a value and its store: the
// value may not be computed straight into the output there (the final store,
// with nothing in between, may).
TEST(AssemblyModules, OutputReadBeforeAStoreSeesTheOlderValue) {
  // With an input of 3, `%out` holds 3, `%m` is 9, `%old` must still read 3, and the final result
  // is 3 + 3 = 6. Were the product written to the output as soon as it was computed, `%old` would
  // read 9 and the result would be 12.
  std::string body = R"(
               OpStore %out %v
          %m = OpFMul %v4float %v %v
        %old = OpLoad %v4float %out
               OpStore %out %m
          %n = OpFAdd %v4float %old %v
)";
  std::vector<uint32_t> words = assemble(module("", body, "%n"));
  std::string error;
  auto program = gpu::ShaderProgram::create(words.data(), words.size(), error);
  ASSERT_TRUE(program) << error;
  auto batch = spirv_test::pixelBatch();
  // Component 0 can't show the fault in lanes 0 and 1, as 0 and 1 are their own squares. The
  // constants 3 and -0.5 differ from their squares, so components 1 and 2 show it in every lane.
  for (int l = 0; l < gpu::kBatchLanes; ++l) spirv_test::setInput(*batch, 0, l, {{float(l), 3.0f, -0.5f, 0}});
  gpu::ShaderBindings bindings;
  program->runPixels(bindings, *batch);
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    EXPECT_EQ(batch->outputs[0][0][l], 2.0f * l) << "lane " << l;
    EXPECT_EQ(batch->outputs[0][1][l], 6.0f) << "lane " << l;
    EXPECT_EQ(batch->outputs[0][2][l], -1.0f) << "lane " << l;
  }
}

// The remainder instructions differ in whose sign the result takes: FRem and
// SRem the dividend's, FMod and SMod the divisor's.
TEST(AssemblyModules, RemainderSignRules) {
  // One run yields all four remainders, as components in the order FRem, FMod, SRem, SMod. The
  // integer results are converted back to float to fit the output vector, and the header has no
  // integer type, so `%int` is declared here.
  std::string text = module(
      "%int = OpTypeInt 32 1\n",
      "%x = OpCompositeExtract %float %v 0\n%y = OpCompositeExtract %float %v 1\n"
      "%frem = OpFRem %float %x %y\n%fmod = OpFMod %float %x %y\n"
      "%ix = OpConvertFToS %int %x\n%iy = OpConvertFToS %int %y\n"
      "%srem = OpSRem %int %ix %iy\n%smod = OpSMod %int %ix %iy\n"
      "%fsrem = OpConvertSToF %float %srem\n%fsmod = OpConvertSToF %float %smod\n"
      "%result = OpCompositeConstruct %v4float %frem %fmod %fsrem %fsmod\n",
      "%result");
  std::vector<uint32_t> words = assemble(text);
  std::string error;
  auto program = gpu::ShaderProgram::create(words.data(), words.size(), error);
  ASSERT_TRUE(program) << error;
  // All four sign combinations, then two exact divisions. For -7 and 3, truncating division leaves
  // -7 + 6 = -1 while flooring leaves -7 + 9 = 2. For -6 and 3 the remainder must stay 0 and not
  // be moved up by the divisor to 3. The inputs are whole numbers, so the conversion to `%int`
  // loses nothing.
  const float pairs[][2] = {{7, 3}, {-7, 3}, {7, -3}, {-7, -3}, {6, 3}, {-6, 3}};
  auto batch = spirv_test::pixelBatch();
  for (int l = 0; l < gpu::kBatchLanes; ++l) spirv_test::setInput(*batch, 0, l, {{pairs[l % 6][0], pairs[l % 6][1], 0, 0}});
  gpu::ShaderBindings bindings;
  program->runPixels(bindings, *batch);
  // Rows follow `pairs` and columns follow the components of `%result`. A remainder of -0 would
  // also pass, since it compares equal to 0.
  const float want[][4] = {{1, 1, 1, 1}, {-1, 2, -1, 2}, {1, -2, 1, -2}, {-1, -1, -1, -1}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  for (int l = 0; l < gpu::kBatchLanes; ++l)
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(batch->outputs[0][c][l], want[l % 6][c]) << pairs[l % 6][0] << ", " << pairs[l % 6][1] << " component " << c;
}

// The control for the rejection test below: its cases all extend this same module, so a refusal
// there can be put down to what the case added.
TEST(AssemblyModules, BaseModuleIsAccepted) {
  std::vector<uint32_t> words = assemble(module(""));
  std::string error;
  EXPECT_TRUE(gpu::ShaderProgram::create(words.data(), words.size(), error)) << error;
}

// `text` is a `std::string` because the cases are concatenated at run time. `messagePart` need
// only occur somewhere in the error, so the rest of the wording is free to change.
struct AssemblyReject {
  const char* name;
  std::string text;
  // The StorageBuffer storage class is core from SPIR-V 1.3 on, so its case asks for that
  // environment.
  spv_target_env env;
  const char* messagePart;
};

TEST(AssemblyModules, UnsupportedModulesAreRejectedByName) {
  // Carries no descriptor set, so that each case can decorate `%t` itself: set 0 for the case that
  // must fail on it, set 1 for projective sampling, which has to be refused for its instruction
  // instead.
  const std::string texture =
      "%image = OpTypeImage %float 2D 0 0 0 1 Unknown\n%ptrImage = OpTypePointer UniformConstant %image\n"
      "%t = OpVariable %ptrImage UniformConstant\n";
  // Only the projective case adds instructions to the function body. In the others the declaration
  // or capability alone has to be enough for a refusal, even though nothing uses it.
  const AssemblyReject cases[] = {
      {"TextureInTheWrongSet",
       module(texture + "OpDecorate %t DescriptorSet 0\nOpDecorate %t Binding 0\nOpName %t \"tex\"\n"),
       SPV_ENV_UNIVERSAL_1_0, "texture 'tex' is not in descriptor set 1"},
      {"StorageBuffer",
       module("%block = OpTypeStruct %v4float\nOpDecorate %block Block\nOpMemberDecorate %block 0 Offset 0\n"
              "%ptrBlock = OpTypePointer StorageBuffer %block\n%sb = OpVariable %ptrBlock StorageBuffer\n"
              "OpDecorate %sb DescriptorSet 0\nOpDecorate %sb Binding 0\n"),
       SPV_ENV_UNIVERSAL_1_3, "storage class StorageBuffer"},
      {"ProjectiveSampling",
       module(texture + "OpDecorate %t DescriptorSet 1\nOpDecorate %t Binding 0\n%sampler = OpTypeSampler\n"
                        "%ptrSampler = OpTypePointer UniformConstant %sampler\n%s = OpVariable %ptrSampler UniformConstant\n"
                        "OpDecorate %s DescriptorSet 2\nOpDecorate %s Binding 0\n%sampled = OpTypeSampledImage %image\n",
              "%ti = OpLoad %image %t\n%si = OpLoad %sampler %s\n%both = OpSampledImage %sampled %ti %si\n"
              "%proj = OpImageSampleProjImplicitLod %v4float %both %v\n"),
       SPV_ENV_UNIVERSAL_1_0, "OpImageSampleProjImplicitLod"},
      {"SixteenBitFloat",
       "OpCapability Float16\n" + module("%half = OpTypeFloat 16\n"), SPV_ENV_UNIVERSAL_1_0, "Float16"},
  };
  for (const AssemblyReject& c : cases) {
    std::vector<uint32_t> words = assemble(c.text, c.env);
    // Refusing an empty word list would prove nothing about the module, so the text must have
    // assembled first.
    ASSERT_FALSE(words.empty()) << c.name;
    std::string error;
    EXPECT_FALSE(gpu::ShaderProgram::create(words.data(), words.size(), error)) << c.name;
    EXPECT_NE(error.find(c.messagePart), std::string::npos) << c.name << ": " << error;
  }
}

// A geometry shader taking mode's primitives, its input an array of n vertices
// that it passes the first of on.
std::string geometryModule(const std::string& mode, int n) {
  // `mode` is pasted in as the execution mode, and `n` becomes the length of the input array;
  // nothing here makes the two agree, which lets the test build mismatched pairs. `n` must be at
  // least 1, as SPIR-V has no empty arrays. The `OpName` supplies the name that the error message
  // is expected to quote.
  return R"(
               OpCapability Geometry
               OpMemoryModel Logical GLSL450
               OpEntryPoint Geometry %main "main" %in %out
               OpExecutionMode %main )" + mode + R"(
               OpExecutionMode %main Invocations 1
               OpExecutionMode %main OutputPoints
               OpExecutionMode %main OutputVertices 1
               OpDecorate %in Location 0
               OpDecorate %out Location 0
               OpName %in "corners"
       %void = OpTypeVoid
     %fnVoid = OpTypeFunction %void
      %float = OpTypeFloat 32
    %v4float = OpTypeVector %float 4
       %uint = OpTypeInt 32 0
        %int = OpTypeInt 32 1
          %n = OpConstant %uint )" + std::to_string(n) + R"(
       %zero = OpConstant %int 0
        %arr = OpTypeArray %v4float %n
      %ptrIn = OpTypePointer Input %arr
     %ptrInV = OpTypePointer Input %v4float
     %ptrOut = OpTypePointer Output %v4float
         %in = OpVariable %ptrIn Input
        %out = OpVariable %ptrOut Output
       %main = OpFunction %void None %fnVoid
      %entry = OpLabel
          %p = OpAccessChain %ptrInV %in %zero
          %v = OpLoad %v4float %p
               OpStore %out %v
               OpEmitVertex
               OpEndPrimitive
               OpReturn
               OpFunctionEnd
)";
}

// The pipeline feeds a geometry shader as many vertices as its input
// primitive has; inputs of another length are refused when the shader is made.
TEST(AssemblyModules, GeometryInputsHaveTheirPrimitivesVertexCount) {
  const struct {
    const char* mode;
    int vertices;
    bool accepted;
  } cases[] = {
      {"InputPoints", 1, true}, {"InputLines", 2, true}, {"Triangles", 3, true},
      {"InputPoints", 3, false}, {"Triangles", 2, false}, {"InputLines", 6, false},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> words = assemble(geometryModule(c.mode, c.vertices));
    std::string error;
    auto program = gpu::ShaderProgram::create(words.data(), words.size(), error);
    EXPECT_EQ(program != nullptr, c.accepted) << c.mode << " " << c.vertices << ": " << error;
    if (!c.accepted) {
      // The message quotes the length the module declared, not the one its primitive needs:
      // triangles with 2 vertices must report 2.
      EXPECT_NE(error.find("input 'corners' has " + std::to_string(c.vertices) + " vertices"), std::string::npos)
          << c.mode << ": " << error;
    }
  }
}

}  // namespace
