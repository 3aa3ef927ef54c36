// Reflection and register assignment of compiled shaders (d3dc::compileHlsl).
#include <gtest/gtest.h>

#include <glslang/SPIRV/spirv.hpp>

#include <algorithm>

#include "compile_hlsl.h"
#include "reflection.h"
#include "spirv_module.h"

namespace {

// These tests compile small HLSL sources in this process with d3dc::compileHlsl and check the
// reflection stored in the resulting container: resources and their slots, constant buffer layout,
// shader inputs and outputs. Where the executable code matters too, the container's SPIR-V is
// parsed again with SpirvModule and compared with the reflection. A failed compile is recorded
// here but does not stop the test, so callers still get a container, and those that look up
// entries by name assert that the entry exists before using it.
d3dc::ShaderContainer compileOrFail(const std::string& source, const char* entry, const char* target,
                                    const d3dc::CompileOptions& options = {}) {
  d3dc::ShaderContainer container;
  std::string messages;
  EXPECT_TRUE(d3dc::compileHlsl(source, entry, target, container, messages, options)) << messages;
  return container;
}

// The pointer refers into the reflection passed in, so that object must outlive it. Null means the
// name is absent, which callers assert against before dereferencing.
const d3dc::ResourceBinding* findResource(const d3dc::ShaderReflection& r, const std::string& name) {
  for (const auto& b : r.resources)
    if (b.name == name) return &b;
  return nullptr;
}

const d3dc::ConstantBuffer* findBuffer(const d3dc::ShaderReflection& r, const std::string& name) {
  for (const auto& cb : r.constantBuffers)
    if (cb.name == name) return &cb;
  return nullptr;
}

// The DescriptorSet / Binding the final SPIR-V gives a named variable (or a
// block's instance, found by its type name).
std::pair<int, int> spirvBinding(const std::vector<uint32_t>& words, const std::string& name) {
  d3dc::SpirvModule module;
  std::string error;
  // Negative numbers tell the failures apart in a test's output: -2 for SPIR-V that does not
  // parse, -3 for a name that is not found, and -1 in either half for a missing decoration. None
  // can equal an expected set or register.
  if (!module.parse(words, error)) return {-2, -2};
  for (const d3dc::SpirvVariable& v : module.globalVariables()) {
    // A texture or sampler matches by the variable's own name, a constant buffer by the name of
    // the block type it points to.
    if (module.name(v.id) != name && module.name(v.pointeeType) != name) continue;
    const d3dc::SpirvDecoration* set = module.findDecoration(v.id, spv::DecorationDescriptorSet);
    const d3dc::SpirvDecoration* binding = module.findDecoration(v.id, spv::DecorationBinding);
    return {set ? int(set->operands[0]) : -1, binding ? int(binding->operands[0]) : -1};
  }
  return {-3, -3};
}

// View is declared but not used by PS; the layout test still expects it at its place in the
// globals. The tests below depend on these names, on the declaration order and on the member
// types.
const char* kPixelShader = R"(
float4 screendim;
float4x4 World;
float4x4 View;
Texture2D t0;
SamplerState linearSampler;
cbuffer Material {
  float3 tint;
  float strength;
  float2 offset;
  float weights[3];
};
float4 PS(float4 position : SV_Position, float4 tex : TEXCOORD0) : SV_Target {
  float4 c = t0.Sample(linearSampler, tex.xy + offset) * screendim;
  return mul(c, World) + float4(tint, strength) + weights[2];
}
)";

TEST(Reflection, PixelShaderResourcesAndConstantBuffers) {
  d3dc::ShaderContainer c = compileOrFail(kPixelShader, "PS", "ps_5_0");
  const d3dc::ShaderReflection& r = c.reflection;
  EXPECT_EQ(r.kind, d3dc::ShaderKind::Pixel);

  // The block for loose globals is named differently in the reflection and in the SPIR-V, hence
  // two name columns. Slots count separately for each kind, so the texture and the sampler can
  // both be 0 beside a constant buffer at 0. The enumerator's numeric value is compared with the
  // descriptor set, so renumbering ResourceKind changes what this test demands.
  const struct {
    const char* name;
    d3dc::ResourceKind kind;
    uint32_t slot;
    const char* spirvName;
  } resources[] = {
      {"$Globals", d3dc::ResourceKind::ConstantBuffer, 0, "$Global"},
      {"Material", d3dc::ResourceKind::ConstantBuffer, 1, "Material"},
      {"t0", d3dc::ResourceKind::Texture, 0, "t0"},
      {"linearSampler", d3dc::ResourceKind::Sampler, 0, "linearSampler"},
  };
  ASSERT_EQ(r.resources.size(), 4u);
  for (const auto& e : resources) {
    const d3dc::ResourceBinding* b = findResource(r, e.name);
    ASSERT_NE(b, nullptr) << e.name;
    EXPECT_EQ(b->kind, e.kind) << e.name;
    EXPECT_EQ(b->slot, e.slot) << e.name;
    // The executor reads set = register class, binding = register.
    EXPECT_EQ(spirvBinding(c.spirv, e.spirvName), std::make_pair(int(e.kind), int(e.slot))) << e.name;
  }

  const d3dc::ConstantBuffer* globals = findBuffer(r, "$Globals");
  ASSERT_NE(globals, nullptr);
  EXPECT_EQ(globals->slot, 0u);
  // One float4 and two float4x4: 16 + 64 + 64 = 144.
  EXPECT_EQ(globals->size, 144u);
  const d3dc::ConstantBuffer* material = findBuffer(r, "Material");
  ASSERT_NE(material, nullptr);
  // The last member ends at 32 + 36 = 68, and the buffer size is rounded up to whole 16-byte
  // registers, giving 80.
  EXPECT_EQ(material->size, 80u);

  // HLSL packing: vectors do not straddle a 16-byte register, array
  // elements start a register each, the last element is not padded.
  const struct {
    // In Material, tint fills bytes 0 to 11 and strength fits in the remaining 4. Then offset
    // takes 16 to 23, and weights, being an array, moves on to 32. Its size is two full strides
    // plus one float, 2 * 16 + 4 = 36. Vectors and scalars count as one row, and an arrayCount of
    // 0 marks a member that is not an array.
    const d3dc::ConstantBuffer* buffer;
    const char* name;
    uint32_t offset, size, rows, columns, arrayCount;
  } members[] = {
      {globals, "screendim", 0, 16, 1, 4, 0},  {globals, "World", 16, 64, 4, 4, 0},
      {globals, "View", 80, 64, 4, 4, 0},      {material, "tint", 0, 12, 1, 3, 0},
      {material, "strength", 12, 4, 1, 1, 0},  {material, "offset", 16, 8, 1, 2, 0},
      {material, "weights", 32, 36, 1, 1, 3},
  };
  for (const auto& e : members) {
    auto m = std::find_if(e.buffer->members.begin(), e.buffer->members.end(),
                          [&](const d3dc::ConstantBufferMember& x) { return x.name == e.name; });
    // Asserted because the iterator is dereferenced on the next line.
    ASSERT_NE(m, e.buffer->members.end()) << e.name;
    EXPECT_EQ(m->offset, e.offset) << e.name;
    EXPECT_EQ(m->size, e.size) << e.name;
    EXPECT_EQ(m->rows, e.rows) << e.name;
    EXPECT_EQ(m->columns, e.columns) << e.name;
    EXPECT_EQ(m->arrayCount, e.arrayCount) << e.name;
    EXPECT_EQ(m->type, d3dc::ScalarType::Float) << e.name;
  }

  ASSERT_EQ(r.inputs.size(), 2u);
  EXPECT_EQ(r.inputs[0].semanticName, "SV_Position");
  // The position input carries no location, which is reported as -1, whereas the SV_Target output
  // below is a system value that does have one.
  EXPECT_EQ(r.inputs[0].location, -1);
  EXPECT_EQ(r.inputs[1].semanticName, "TEXCOORD");
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_EQ(r.outputs[0].semanticName, "SV_Target");
  EXPECT_TRUE(r.outputs[0].systemValue);
  EXPECT_EQ(r.outputs[0].location, 0);
}

// Matrix memory layout as the SPIR-V reads it.  glslang keeps HLSL's rows as
// SPIR-V columns, so HLSL's default column_major packing is recorded as
// row-major here, and the reverse.
TEST(Reflection, MatrixLayoutFollowsPacking) {
  // Plain and Tall follow the compile option, while Rows and Columns state their packing. The
  // product with the float4x3 has three components, so the swizzle repeats z to make it a float4
  // for the sum.
  const std::string source = R"(
float4x4 Plain;
row_major float4x4 Rows;
column_major float4x4 Columns;
float4x3 Tall;
float4 VS(float4 p : POSITION) : SV_Position { return mul(p, Plain) + mul(p, Rows) + mul(p, Columns) + mul(p, Tall).xyzz; }
)";
  // Rows and columns are given as SPIR-V sees them, so the float4x3 Tall appears as 3 by 4 under
  // either packing. Its size does depend on packing: column-major stores three float4 registers, 3
  // * 16 = 48, and row-major stores four float3 rows with the last unpadded, 3 * 16 + 12 = 60.
  // Columns keeps its layout when the option is on, because an explicit qualifier outranks the
  // option.
  const struct {
    bool rowMajorOption;
    const char* name;
    bool rowMajor;
    uint32_t rows, columns, size;
  } cases[] = {
      {false, "Plain", true, 4, 4, 64},   {false, "Rows", false, 4, 4, 64}, {false, "Columns", true, 4, 4, 64},
      {false, "Tall", true, 3, 4, 48},    {true, "Plain", false, 4, 4, 64}, {true, "Columns", true, 4, 4, 64},
      {true, "Tall", false, 3, 4, 60},
  };
  for (const auto& e : cases) {
    d3dc::CompileOptions options;
    options.rowMajorMatrices = e.rowMajorOption;
    d3dc::ShaderContainer c = compileOrFail(source, "VS", "vs_5_0", options);
    const d3dc::ConstantBuffer* globals = findBuffer(c.reflection, "$Globals");
    ASSERT_NE(globals, nullptr);
    auto m = std::find_if(globals->members.begin(), globals->members.end(),
                          [&](const d3dc::ConstantBufferMember& x) { return x.name == e.name; });
    ASSERT_NE(m, globals->members.end()) << e.name;
    EXPECT_EQ(m->rowMajor, e.rowMajor) << e.name << " option " << e.rowMajorOption;
    EXPECT_EQ(m->rows, e.rows) << e.name;
    EXPECT_EQ(m->columns, e.columns) << e.name;
    EXPECT_EQ(m->size, e.size) << e.name << " option " << e.rowMajorOption;
    // The stride is one register in every case, even where Tall's vectors hold only 12 bytes.
    EXPECT_EQ(m->matrixStride, 16u) << e.name;
  }
}

TEST(Reflection, RegisterAssignment) {
  // In the first case b and d hold t0 and t5, so a takes t1 and c takes t2. In the array case many
  // covers t0 to t2, although element 1 is never read, and after lands on t3. In the sampler case
  // s1 has its register fixed, s0 fills the free one below it, and t starts from 0 in the texture
  // class.
  const struct {
    const char* what;
    const char* declarations;
    const char* uses;
    std::vector<std::pair<const char*, uint32_t>> slots;
  } cases[] = {
      {"explicit registers are kept, the others fill the gaps in declaration order",
       "Texture2D a; Texture2D b : register(t0); Texture2D c; Texture2D d : register(t5);",
       "a.Load(int3(0,0,0)) + b.Load(int3(0,0,0)) + c.Load(int3(0,0,0)) + d.Load(int3(0,0,0))",
       {{"a", 1}, {"b", 0}, {"c", 2}, {"d", 5}}},
      {"globals take b0 before earlier cbuffers", "cbuffer First { float4 x; }; float4 g;", "x + g",
       {{"$Globals", 0}, {"First", 1}}},
      {"an explicit b0 moves the globals", "float4 g; cbuffer Fixed : register(b0) { float4 x; };", "x + g",
       {{"$Globals", 1}, {"Fixed", 0}}},
      {"arrays take consecutive registers", "Texture2D many[3]; Texture2D after;",
       "many[0].Load(int3(0,0,0)) + many[2].Load(int3(0,0,0)) + after.Load(int3(0,0,0))",
       {{"many", 0}, {"after", 3}}},
      {"samplers are their own class", "SamplerState s1 : register(s1); SamplerState s0; Texture2D t;",
       "t.Sample(s0, float2(0,0)) + t.Sample(s1, float2(0,0))", {{"s0", 0}, {"s1", 1}, {"t", 0}}},
  };
  for (const auto& e : cases) {
    // The declared resources are used in the returned expression, so no case rests on how an
    // unused declaration is numbered.
    std::string source = std::string(e.declarations) + "\nfloat4 PS() : SV_Target { return " + e.uses + "; }\n";
    d3dc::ShaderContainer c = compileOrFail(source, "PS", "ps_5_0");
    for (const auto& [name, slot] : e.slots) {
      const d3dc::ResourceBinding* b = findResource(c.reflection, name);
      ASSERT_NE(b, nullptr) << e.what << ": " << name;
      EXPECT_EQ(b->slot, slot) << e.what << ": " << name;
    }
  }
}

TEST(Reflection, RejectedDeclarationsAreNamed) {
  // The message column is a fragment that must occur somewhere in the compiler's output; for the
  // last three cases it includes the offending variable's name in quotes. The array case collides
  // because a[2] at t0 also occupies t1.
  const struct {
    const char* what;
    const char* declarations;
    const char* message;
  } cases[] = {
      {"two textures in t2", "Texture2D a : register(t2); Texture2D b : register(t2);", "overlap"},
      {"array over an explicit register", "Texture2D a[2] : register(t0); Texture2D b : register(t1);", "overlap"},
      {"constant buffer beyond b13", "cbuffer Far : register(b14) { float4 x; };", "beyond the last register b13"},
      {"a read-write texture", "RWTexture2D<float4> rw;", "'rw': unordered-access"},
      {"a structured buffer", "StructuredBuffer<float4> items;", "'items': buffer resources"},
      {"a register space", "Texture2D spaced : register(t0, space1);", "'spaced': register spaces"},
  };
  for (const auto& e : cases) {
    // The shader body uses none of the declarations, so each must be rejected for being declared
    // at all.
    std::string source = std::string(e.declarations) + "\nfloat4 PS() : SV_Target { return 0; }\n";
    d3dc::ShaderContainer c;
    std::string messages;
    EXPECT_FALSE(d3dc::compileHlsl(source, "PS", "ps_5_0", c, messages)) << e.what;
    EXPECT_NE(messages.find(e.message), std::string::npos) << e.what << ": " << messages;
  }
}

TEST(Reflection, MatrixShaderInputIsRejected) {
  d3dc::ShaderContainer c;
  std::string messages;
  EXPECT_FALSE(d3dc::compileHlsl("float4 VS(float4x4 m : WORLD, float4 p : POSITION) : SV_Position { return mul(p, m); }",
                                 "VS", "vs_5_0", c, messages));
  // The error names the parameter by its semantic, not by its HLSL name m.
  EXPECT_NE(messages.find("'WORLD': matrix-typed"), std::string::npos) << messages;
}

TEST(Reflection, GeometryShaderMaxVertexCount) {
  const std::string source = R"(
struct V { float4 position : SV_Position; float4 tex : TEXCOORD0; };
[maxvertexcount(4)]
void GS(point V input[1], inout TriangleStream<V> stream) {
  for (int i = 0; i < 4; ++i) {
    V v = input[0];
    v.position.x += i;
    stream.Append(v);
  }
  stream.RestartStrip();
}
)";
  d3dc::ShaderContainer c = compileOrFail(source, "GS", "gs_5_0");
  EXPECT_EQ(c.reflection.kind, d3dc::ShaderKind::Geometry);
  // Taken from the maxvertexcount attribute; the loop in the shader appends the same number of
  // vertices.
  EXPECT_EQ(c.reflection.maxVertexCount, 4u);
  // The two fields of V give two inputs; the one-element array around the point input adds none,
  // and tex keeps its four components.
  ASSERT_EQ(c.reflection.inputs.size(), 2u);
  EXPECT_EQ(c.reflection.inputs[1].semanticName, "TEXCOORD");
  EXPECT_EQ(c.reflection.inputs[1].components, 4u);
  // The outputs come from the stream's vertex type, which is V again.
  ASSERT_EQ(c.reflection.outputs.size(), 2u);
}

TEST(Reflection, SemanticsAreSplitAndSpelledConsistently) {
  // Trailing digits become the index, and their absence means 0. System semantics get one fixed
  // mixed-case spelling whatever the source wrote, and other names become upper case, so
  // texcoord12 splits into TEXCOORD and 12.
  const struct {
    const char* semantic;
    const char* name;
    uint32_t index;
  } cases[] = {
      {"TEXCOORD0", "TEXCOORD", 0}, {"texcoord12", "TEXCOORD", 12}, {"POSITION", "POSITION", 0},
      {"SV_POSITION", "SV_Position", 0}, {"SV_TARGET3", "SV_Target", 3}, {"Color1", "COLOR", 1},
  };
  for (const auto& e : cases) {
    std::string name;
    // Starts at a value no case expects, so a split that left the index unset for POSITION would
    // be caught.
    uint32_t index = 99;
    d3dc::splitSemantic(e.semantic, name, index);
    EXPECT_EQ(name, e.name) << e.semantic;
    EXPECT_EQ(index, e.index) << e.semantic;
  }
}

TEST(Reflection, OptimisedCodeIsValidAndKeepsNames) {
  // Both settings must pass, since optimisation could drop the debug names that lookups such as
  // spirvBinding rely on.
  for (bool optimize : {true, false}) {
    d3dc::CompileOptions options;
    options.optimize = optimize;
    d3dc::ShaderContainer c = compileOrFail(kPixelShader, "PS", "ps_5_0", options);
    d3dc::SpirvModule module;
    std::string error;
    ASSERT_TRUE(module.parse(c.spirv, error)) << error;
    EXPECT_EQ(module.entryName(), "PS");
    bool namedTexture = false;
    // The comparison binds tighter than the compound assignment, so the flag stays true once any
    // global is named t0.
    for (const auto& v : module.globalVariables()) namedTexture |= module.name(v.id) == "t0";
    EXPECT_TRUE(namedTexture) << "optimize " << optimize;
    // The reflection-only semantic decorations are gone from the executable code.
    for (const auto& inst : module.instructions()) EXPECT_NE(inst.opcode, uint32_t(spv::OpDecorateString));
  }
}

}  // namespace
