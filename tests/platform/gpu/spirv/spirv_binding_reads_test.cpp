// What a program says it reads from its bindings (ShaderProgram::bindingReads),
// which a draw relies on to reuse the results of the draw before: the slots it
// names must be the ones whose contents its results depend on.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "spirv_test_support.h"

namespace {

// Compiles several entry points from one HLSL source and checks what `bindingReads()` reports for
// them in two ways. The parameterised test compares the report with a table written by hand. The
// last test takes the reported mask and alters the constant buffers one slot at a time, to see
// whether the outputs move exactly when the mask says so. Every entry point shares the same
// declarations, so the report has to follow what an entry uses and not what the source declares.
const char* const kSource = R"(
Texture2D t0 : register(t0);
SamplerState s0 : register(s0);
cbuffer Offset : register(b2) { float4 offset; };
cbuffer Table : register(b0) { float4 table[4]; };
cbuffer Scale : register(b3) { float4 scale; };

struct VertexIn { float4 position : POSITION; float4 texCoord : TEXCOORD0; uint id : SV_VertexID; };
struct VertexOut { float4 position : SV_Position; float4 texCoord : TEXCOORD0; };

VertexOut VS_Plain(VertexIn v) { VertexOut o; o.position = v.position; o.texCoord = v.texCoord; return o; }
VertexOut VS_Offset(VertexIn v) { VertexOut o; o.position = v.position + offset; o.texCoord = v.texCoord; return o; }
// The table indexed by the vertex: a read at a computed offset.
VertexOut VS_TableAndScale(VertexIn v) {
  VertexOut o;
  o.position = v.position * scale;
  o.texCoord = table[v.id % 4];
  return o;
}
VertexOut VS_Sampling(VertexIn v) {
  VertexOut o;
  o.position = v.position;
  o.texCoord = t0.SampleLevel(s0, v.texCoord.xy, 0);
  return o;
}
float4 PS_Size(VertexOut p) : SV_Target { float w, h; t0.GetDimensions(w, h); return float4(w, h, 0, 1); }
float4 PS_Offset(VertexOut p) : SV_Target { return p.texCoord + offset; }
)";

struct ReadsCase {
  const char* entry;
  const char* target;
  // Bit n stands for register bn.
  uint32_t constantBuffers;
  bool textures;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `ReadsCase`.
void PrintTo(const ReadsCase& c, std::ostream* os) { *os << c.entry; }

class BindingReads : public testing::TestWithParam<ReadsCase> {};

TEST_P(BindingReads, NameTheSlotsTheProgramReads) {
  const ReadsCase& c = GetParam();
  auto program = spirv_test::build(kSource, c.entry, c.target);
  ASSERT_TRUE(program);
  const gpu::BindingReads reads = program->bindingReads();
  EXPECT_TRUE(reads.known);
  EXPECT_EQ(reads.constantBuffers, c.constantBuffers);
  EXPECT_EQ(reads.textures, c.textures);
}

// `offset` in b2 gives 1 << 2 = 4; `table` in b0 with `scale` in b3 gives 1 + 8 = 9. `PS_Size`
// only asks for the texture's dimensions, yet that counts as a texture read. The entry names
// become test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shaders, BindingReads,
                         testing::Values(ReadsCase{"VS_Plain", "vs_5_0", 0, false},
                                         ReadsCase{"VS_Offset", "vs_5_0", 1u << 2, false},
                                         ReadsCase{"VS_TableAndScale", "vs_5_0", 1u << 0 | 1u << 3, false},
                                         ReadsCase{"VS_Sampling", "vs_5_0", 0, true},
                                         ReadsCase{"PS_Size", "ps_5_0", 0, true},
                                         ReadsCase{"PS_Offset", "ps_5_0", 1u << 2, false}),
                         [](const testing::TestParamInfo<ReadsCase>& info) { return std::string(info.param.entry); });

// Every slot holds a buffer; changing one changes a vertex shader's results
// exactly when the program names it.
TEST(BindingReads, OnlyTheNamedConstantBuffersMoveTheResults) {
  for (const char* entry : {"VS_Plain", "VS_Offset", "VS_TableAndScale"}) {
    SCOPED_TRACE(entry);
    auto program = spirv_test::build(kSource, entry, "vs_5_0");
    ASSERT_TRUE(program);
    const uint32_t named = program->bindingReads().constantBuffers;
    // `bindings` keeps raw pointers into these vectors, so they must not be resized while it is in
    // use. The 64 floats more than cover `table`, which takes 16.
    std::vector<std::vector<float>> buffers(gpu::kMaxConstantBufferSlots, std::vector<float>(64));
    gpu::ShaderBindings bindings;
    for (int slot = 0; slot < gpu::kMaxConstantBufferSlots; ++slot) {
      for (size_t i = 0; i < buffers[slot].size(); ++i) buffers[slot][i] = float(slot + 1) * 0.5f + float(i);
      bindings.constantBuffers[slot] = reinterpret_cast<const uint8_t*>(buffers[slot].data());
      bindings.constantBufferSizes[slot] = uint32_t(buffers[slot].size() * sizeof(float));
    }
    // Each call starts from a new batch, so nothing carries over between runs.
    auto run = [&] {
      auto batch = std::make_unique<gpu::VertexBatch>();
      // Eight vertices give ids 0 to 7, so `v.id % 4` reaches each table row twice.
      batch->count = 8;
      for (int i = 0; i < batch->count; ++i) {
        batch->vertexIndex[i] = uint32_t(i);
        // Nearly all inputs are non-zero, because `scale` multiplies the position and a zero there
        // would hide a change.
        for (int c = 0; c < 4; ++c) batch->inputs[0][c][i] = batch->inputs[1][c][i] = float(i + c) * 0.25f;
      }
      program->runVertices(bindings, *batch);
      std::vector<float> results(&batch->position[0][0], &batch->position[0][0] + 4 * gpu::kBatchLanes);
      for (int location = 0; location < gpu::kMaxIoLocations; ++location)
        results.insert(results.end(), &batch->outputs[location][0][0], &batch->outputs[location][0][0] + 4 * gpu::kBatchLanes);
      return results;
    };
    const std::vector<float> before = run();
    for (int slot = 0; slot < gpu::kMaxConstantBufferSlots; ++slot) {
      std::vector<float> saved = buffers[slot];
      // Changed in place, so the pointers in `bindings` see it without being set again.
      for (float& v : buffers[slot]) v += 8;
      EXPECT_EQ(run() != before, ((named >> slot) & 1) != 0) << "slot " << slot;
      // Restored so that the next slot is judged on its own against `before`.
      buffers[slot] = saved;
    }
  }
}

}  // namespace
