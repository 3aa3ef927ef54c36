// Damaged modules: every word of valid modules replaced in turn by values that
// break assumptions (zero, all bits, small ids, large counts).  create() must
// reject or accept each without reading outside the module or crashing, and a
// module it accepts must run.  Meant to be run under the sanitizers too.
#include <random>
#include <vector>

#include "spirv_test_support.h"

namespace {

const char* kShaders[][3] = {
    {"Texture2D t : register(t1); SamplerState s : register(s2);\n"
     "cbuffer C : register(b0) { float4x4 M; float4 K[3]; int N; }\n"
     "float4 PS(float4 a : TEXCOORD0) : SV_Target {\n"
     "  float4 r = mul(a, M);\n"
     "  [loop] for (int i = 0; i < N; ++i) { if (r.x > K[i].y) break; r += K[i] * t.Sample(s, a.xy + i); }\n"
     "  if (r.w < 0) discard;\n"
     "  return r;\n"
     "}\n",
     "PS", "ps_5_0"},
    {"struct V { float4 pos : SV_Position; float4 tc : TEXCOORD0; };\n"
     "[maxvertexcount(4)] void GS(point V p[1], inout TriangleStream<V> s) {\n"
     "  for (int i = 0; i < 4; ++i) { V o; o.pos = p[0].pos + float4(i & 1, i >> 1, 0, 0); o.tc = p[0].tc; s.Append(o); }\n"
     "}\n",
     "GS", "gs_5_0"},
};

class NullSink : public gpu::GeometrySink {
 public:
  void emitVertex(const float*, const float (*)[4]) override {}
  void endPrimitive() override {}
};

TEST(DamagedModules, AreRejectedOrRunWithoutFaults) {
  std::mt19937 random(1234);
  gpu::ShaderBindings bindings;
  auto pixels = spirv_test::pixelBatch();
  gpu::GeometryInput geometry;
  geometry.vertexCount = 1;
  NullSink sink;
  int accepted = 0, rejected = 0;
  for (const auto& shader : kShaders) {
    d3dc::ShaderContainer container;
    std::string messages;
    ASSERT_TRUE(d3dc::compileHlsl(shader[0], shader[1], shader[2], container, messages)) << messages;
    const std::vector<uint32_t>& good = container.spirv;
    for (size_t at = 5; at < good.size(); ++at) {
      const uint32_t replacements[] = {0u, ~0u, good[at] ^ 1u, good[at] + 1u, uint32_t(random()) % 64u,
                                       (good[at] & 0xFFFFu) | 0x00FF0000u};
      for (uint32_t value : replacements) {
        std::vector<uint32_t> words = good;
        words[at] = value;
        std::string error;
        auto program = gpu::ShaderProgram::create(words.data(), words.size(), error);
        if (!program) {
          EXPECT_FALSE(error.empty()) << "word " << at;
          ++rejected;
          continue;
        }
        ++accepted;
        // Inputs that make any loop finish quickly.
        if (program->stage() == gpu::ShaderStage::Pixel) program->runPixels(bindings, *pixels);
        if (program->stage() == gpu::ShaderStage::Geometry) program->runGeometry(bindings, geometry, sink);
      }
    }
  }
  EXPECT_GT(rejected, 0);
  EXPECT_GT(accepted, 0);
}

}  // namespace
