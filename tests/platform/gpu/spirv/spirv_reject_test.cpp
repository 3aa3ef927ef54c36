// Modules the executor does not support are rejected when the program is
// created, with a message naming what is unsupported.
#include <vector>

#include "spirv_test_support.h"

namespace {

struct RejectCase {
  const char* name;
  const char* source;
  const char* entry;
  const char* target;
  // Looked up as a substring of the error, so the rest of the message may be reworded without
  // touching the table.
  const char* messagePart;
};
// googletest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }


const RejectCase kHlslCases[] = {
    {"VolumeTexture", "Texture3D t; SamplerState s; float4 PS(float4 a : TEXCOORD0) : SV_Target { return t.Sample(s, a.xyz); }",
     "PS", "ps_5_0", "dimension 3D"},
    {"TextureArray", "Texture2DArray t; SamplerState s; float4 PS(float4 a : TEXCOORD0) : SV_Target { return t.Sample(s, a.xyz); }",
     "PS", "ps_5_0", "arrayed"},
    {"DepthOutput", "float4 PS(float4 a : TEXCOORD0, out float d : SV_Depth) : SV_Target { d = a.x; return a; }", "PS",
     "ps_5_0", "DepthReplacing"},
    {"Gather", "Texture2D t; SamplerState s; float4 PS(float4 a : TEXCOORD0) : SV_Target { return t.Gather(s, a.xy); }",
     "PS", "ps_5_0", "OpImageGather"},
    {"SampleOffset", "Texture2D t; SamplerState s; float4 PS(float4 a : TEXCOORD0) : SV_Target { return t.Sample(s, a.xy, int2(1, 0)); }",
     "PS", "ps_5_0", "ConstOffset"},
    {"InstanceId", "float4 VS(float4 p : POSITION, uint i : SV_InstanceID) : SV_Position { return p * i; }", "VS",
     "vs_5_0", "built-in InstanceIndex"},
    {"CompareSampling",
     "Texture2D t; SamplerComparisonState s; float4 PS(float4 a : TEXCOORD0) : SV_Target { return t.SampleCmp(s, a.xy, a.z); }",
     "PS", "ps_5_0", "depth"},
    {"DoublePrecision", "float4 PS(float4 a : TEXCOORD0) : SV_Target { double d = a.x; return float(d * 3.0); }", "PS",
     "ps_5_0", "Float64"},
};

class Rejects : public testing::TestWithParam<RejectCase> {};

TEST_P(Rejects, UnsupportedShaderNamesWhatIsUnsupported) {
  const RejectCase& c = GetParam();
  d3dc::ShaderContainer container;
  std::string messages;
  // The HLSL has to compile first: a compiler error here ends the case, so what is checked below
  // is the executor's own refusal.
  ASSERT_TRUE(d3dc::compileHlsl(c.source, c.entry, c.target, container, messages)) << messages;
  std::string error;
  auto program = gpu::ShaderProgram::create(container.spirv.data(), container.spirv.size(), error);
  EXPECT_FALSE(program);
  EXPECT_NE(error.find(c.messagePart), std::string::npos) << "message: " << error;
}

// The returned string becomes the last part of the test's name, so it must be unique in the table
// and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Hlsl, Rejects, testing::ValuesIn(kHlslCases),
                         [](const testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

// A minimal fragment module, to be damaged by the cases below.
std::vector<uint32_t> minimalModule() {
  d3dc::ShaderContainer container;
  std::string messages;
  // EXPECT, because an ASSERT cannot return from a function that has a result. The caller checks
  // the size before using the words.
  EXPECT_TRUE(d3dc::compileHlsl("float4 PS() : SV_Target { return 1; }", "PS", "ps_5_0", container, messages));
  return container.spirv;
}

TEST(MalformedModules, AreRejectedWithAMessage) {
  std::vector<uint32_t> good = minimalModule();
  // The damage below writes words 0, 5 and 6 and cuts three off the end; more than 10 words keeps
  // each of these in range.
  ASSERT_GT(good.size(), 10u);
  std::string error;
  // Control: the undamaged module is accepted, so a rejection below comes from the damage alone.
  ASSERT_TRUE(gpu::ShaderProgram::create(good.data(), good.size(), error)) << error;

  struct Damage {
    const char* name;
    std::vector<uint32_t> words;
    const char* messagePart;
  };
  std::vector<Damage> cases;
  cases.push_back({"Empty", {}, "shorter than its header"});
  std::vector<uint32_t> magic = good;
  magic[0] = 0x12345678;
  cases.push_back({"BadMagic", magic, "magic"});
  std::vector<uint32_t> truncated(good.begin(), good.end() - 3);
  cases.push_back({"Truncated", truncated, ""});
  std::vector<uint32_t> overlong = good;
  // The high 16 bits of an instruction's first word are its length, the low 16 its opcode. Only
  // the length changes: 0x00020011 becomes 0xFFFF0011.
  overlong[5] = (0xFFFFu << 16) | (overlong[5] & 0xFFFF);  // first instruction claims 65535 words
  cases.push_back({"InstructionPastTheEnd", overlong, "runs past the end"});
  std::vector<uint32_t> capability = good;
  // The first instruction is OpCapability Shader; make it a capability the executor lacks.
  ASSERT_EQ(capability[5], (2u << 16) | 17u);
  // Word 5 holds the instruction's length and opcode, so its operand, the capability itself, is
  // word 6.
  capability[6] = 9;  // Float16
  cases.push_back({"Capability", capability, "capability"});

  for (const Damage& d : cases) {
    // Cleared so that a message left by the previous case cannot satisfy the checks.
    error.clear();
    auto program = gpu::ShaderProgram::create(d.words.data(), d.words.size(), error);
    EXPECT_FALSE(program) << d.name;
    EXPECT_FALSE(error.empty()) << d.name;
    EXPECT_NE(error.find(d.messagePart), std::string::npos) << d.name << ": " << error;
  }
}

}  // namespace
