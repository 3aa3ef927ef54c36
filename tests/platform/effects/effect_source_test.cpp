// The effect compiler's front half: splitting an effect source into HLSL and
// effect blocks, and the state-block values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "effect_source.h"

namespace {

const char* kSource = R"(Texture2D t0;
float4 screendim;
float4x4 World;
SamplerState LinearWrap
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Wrap;
    AddressV = Wrap;
};
BlendState Alpha { BlendEnable[0] = TRUE; SrcBlend = SRC_ALPHA; DestBlend = INV_SRC_ALPHA; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { CullMode = None; };
struct V { float4 p : POSITION; };
float4 VS(V v) : SV_Position { return v.p; }
float4 PS() : SV_Target { return screendim; }
technique11 Draw
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PS()));
        SetBlendState(Alpha, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 3);
        SetRasterizerState(NoCull);
    }
}
)";

TEST(EffectSource, SplitsHlslFromEffectBlocksKeepingLines) {
  fxc::EffectSource out;
  std::string errors;
  ASSERT_TRUE(fxc::parseEffectSource(kSource, "test.fx", out, errors)) << errors;
  // Equal newline counts mean that a removed block leaves its line breaks behind, so a line of the
  // HLSL keeps the number it had in the effect file.
  EXPECT_EQ(std::count(out.hlsl.begin(), out.hlsl.end(), '\n'),
            std::count(kSource, kSource + strlen(kSource), '\n'));
  EXPECT_EQ(out.hlsl.find("technique11"), std::string::npos);
  EXPECT_EQ(out.hlsl.find("BlendState"), std::string::npos);
  EXPECT_EQ(out.hlsl.find("AddressU"), std::string::npos);
  // The sampler declaration itself stays for the shaders to use.
  EXPECT_NE(out.hlsl.find("SamplerState LinearWrap"), std::string::npos);
  EXPECT_NE(out.hlsl.find("float4 PS()"), std::string::npos);
}

TEST(EffectSource, ReadsStatesTechniquesAndGlobals) {
  fxc::EffectSource out;
  std::string errors;
  ASSERT_TRUE(fxc::parseEffectSource(kSource, "test.fx", out, errors)) << errors;
  // One entry per state block, in source order: LinearWrap, Alpha, NoDepth, NoCull. The assert
  // stops the test before the indexing below could run past the end.
  ASSERT_EQ(out.states.size(), 4u);
  const fx::StateObject& sampler = out.states[0];
  EXPECT_EQ(sampler.kind, fx::StateKind::Sampler);
  // State names arrive as numbers: MIN_MAG_MIP_LINEAR reads as 0x15 and Wrap as 1.
  EXPECT_EQ(sampler.sampler.filter, 0x15u);
  EXPECT_EQ(sampler.sampler.addressU, 1u);
  EXPECT_EQ(sampler.sampler.addressW, 3u);  // unset: clamp
  const fx::StateObject& blend = out.states[1];
  EXPECT_EQ(blend.blend.renderTarget[0].blendEnable, 1u);
  EXPECT_EQ(blend.blend.renderTarget[0].srcBlend, 5u);
  EXPECT_EQ(blend.blend.renderTarget[0].destBlend, 6u);
  EXPECT_EQ(out.states[2].depthStencil.depthEnable, 0u);
  EXPECT_EQ(out.states[2].depthStencil.depthWriteMask, 0u);
  EXPECT_EQ(out.states[3].rasterizer.cullMode, 1u);

  ASSERT_EQ(out.techniques.size(), 1u);
  // at() throws if the technique has no pass, where operator[] would be undefined behaviour.
  const fxc::PassSource& pass = out.techniques[0].passes.at(0);
  EXPECT_EQ(pass.shader[fx::kVertexStage].entry, "VS");
  EXPECT_EQ(pass.shader[fx::kPixelStage].profile, "ps_5_0");
  // SetGeometryShader(NULL) is a statement with no shader, so the two flags differ: the pass does
  // set the stage, and what it sets is nothing. A pass that never mentions the stage can then be
  // told apart.
  EXPECT_TRUE(pass.setsShader[fx::kGeometryStage]);
  EXPECT_FALSE(pass.hasShader[fx::kGeometryStage]);
  EXPECT_EQ(pass.blendState, "Alpha");
  EXPECT_EQ(pass.stencilRef, 3u);
  EXPECT_EQ(pass.rasterizerState, "NoCull");

  std::vector<std::string> names;
  for (const auto& g : out.globals) names.push_back(g.name);
  // Globals keep source order. The sampler is listed here as well as in states, while the blend,
  // depth-stencil and rasterizer blocks are not.
  EXPECT_EQ(names, (std::vector<std::string>{"t0", "screendim", "World", "LinearWrap"}));
  EXPECT_EQ(out.globals[2].rows, 4u);
  EXPECT_EQ(out.globals[2].columns, 4u);
  EXPECT_EQ(out.globals[0].kind, fx::VariableKind::Texture);
}

struct BadSource {
  const char* name;
  const char* source;
  const char* message;  // part of the error
  int line;
};

class EffectSourceErrors : public testing::TestWithParam<BadSource> {};

TEST_P(EffectSourceErrors, NameTheFileLineAndProblem) {
  const BadSource& c = GetParam();
  fxc::EffectSource out;
  std::string errors;
  EXPECT_FALSE(fxc::parseEffectSource(c.source, "bad.fx", out, errors));
  EXPECT_NE(errors.find("bad.fx(" + std::to_string(c.line) + "): error:"), std::string::npos) << errors;
  EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EffectSourceErrors,
    testing::Values(
        BadSource{"UnknownState", "\nBlendState B { Sparkle = TRUE; };", "Sparkle", 2},
        BadSource{"UnknownValue", "SamplerState S {\n Filter = BLURRY; };", "BLURRY", 2},
        BadSource{"UnknownPassStatement", "technique11 T { pass P {\n\n SetMagic(1); } }", "SetMagic", 3},
        BadSource{"UnterminatedTechnique", "technique11 T { pass P { ", "unterminated", 1},
        BadSource{"ShaderWithoutCompile", "technique11 T { pass P { SetPixelShader(PS()); } }",
                  "CompileShader", 1}),
    [](const testing::TestParamInfo<BadSource>& info) { return info.param.name; });

}  // namespace
