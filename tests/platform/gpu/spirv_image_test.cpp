// Texture access through the texture unit: Sample (point and linear, implicit
// LOD from quad derivatives), SampleLevel, SampleGrad, SampleBias, Load,
// GetDimensions, unbound slots; and the derivative instructions themselves.
#include <cmath>

#include "gpu/image.h"
#include "gpu/texture_unit.h"
#include "spirv_test_support.h"

namespace {

using spirv_test::laneX;
using spirv_test::laneY;

// Texel (x, y) of level m holds (x, y, m, 1) scaled so every texel differs.
std::unique_ptr<gpu::Image> testImage(int w, int h, int mips) {
  // Passing 0 for mips gives the full chain down to 1x1, so the loop asks the image for its level
  // count instead of using the argument.
  auto image = std::make_unique<gpu::Image>(gpu::TexelFormat::RGBA32Float, w, h, mips);
  for (int m = 0; m < image->mipLevels(); ++m)
    for (int y = 0; y < image->height(m); ++y)
      for (int x = 0; x < image->width(m); ++x) {
        // The row offset is applied before the cast to float, since rowPitch is not counted in
        // floats; then each texel takes four floats.
        float* t = reinterpret_cast<float*>(image->data(m) + y * image->rowPitch(m)) + 4 * x;
        // Texel (3, 2) of level 1 holds (1.375, 0.5, 2, 1). The steps are binary fractions, so
        // they are exact in float. Blue is m + 1 rather than m, so level 0 differs from the zeros
        // of an unbound texture.
        t[0] = float(x) * 0.125f + m;
        t[1] = float(y) * 0.25f;
        t[2] = float(m + 1);
        t[3] = 1.0f;
      }
  return image;
}

gpu::SamplerDesc sampler(gpu::Filter filter, gpu::AddressMode address) {
  gpu::SamplerDesc d;
  // One filter serves all three roles, so Point also selects a single mip level without blending.
  d.minFilter = d.magFilter = d.mipFilter = filter;
  d.addressU = d.addressV = address;
  return d;
}

// The registers are not 0 and differ from each other, so a mix-up of texture and sampler slots
// shows. Tests using this source must bind textures[2] and samplers[1].
const char* kSample = R"(
Texture2D t : register(t2);
SamplerState s : register(s1);
float4 PS(float4 uv : TEXCOORD0) : SV_Target { return t.Sample(s, uv.xy); }
)";

struct SampleCase {
  const char* name;
  gpu::Filter filter;
  gpu::AddressMode address;
};
void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }


class Sampling : public testing::TestWithParam<SampleCase> {};

TEST_P(Sampling, MatchesTheTextureUnit) {
  auto program = spirv_test::build(kSample, "PS", "ps_5_0");
  ASSERT_TRUE(program);
  auto image = testImage(8, 4, 1);
  gpu::SamplerDesc desc = sampler(GetParam().filter, GetParam().address);
  gpu::ShaderBindings bindings;
  bindings.textures[2] = {image.get(), 0, 1};
  bindings.samplers[1] = &desc;
  auto batch = spirv_test::pixelBatch();
  // The coordinates start below zero, at u = -0.363 and v = -0.323 for pixel (0, 0), so the
  // address mode affects the result. The odd factors keep linear filtering from landing only on
  // texel centres.
  auto uv = [](int l) { return spirv_test::Float4{{(laneX(l) - 3.3f) * 0.11f, (laneY(l) - 1.7f) * 0.19f, 0, 0}}; };
  for (int l = 0; l < gpu::kBatchLanes; ++l) spirv_test::setInput(*batch, 0, l, uv(l));
  program->runPixels(bindings, *batch);
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    float want[4];
    // The expected colour comes from the texture unit itself, so this checks that the shader
    // passes on the right coordinates, texture and sampler, not the filter arithmetic. LOD 0 is
    // enough because the image has one level.
    gpu::sample(bindings.textures[2], desc, uv(l)[0], uv(l)[1], 0.0f, want);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(batch->outputs[0][c][l], want[c]) << "lane " << l << " component " << c;
  }
}

INSTANTIATE_TEST_SUITE_P(Filters, Sampling,
                         testing::Values(SampleCase{"PointClamp", gpu::Filter::Point, gpu::AddressMode::Clamp},
                                         SampleCase{"LinearClamp", gpu::Filter::Linear, gpu::AddressMode::Clamp},
                                         SampleCase{"LinearWrap", gpu::Filter::Linear, gpu::AddressMode::Wrap},
                                         SampleCase{"PointMirror", gpu::Filter::Point, gpu::AddressMode::Mirror}),
                         [](const testing::TestParamInfo<SampleCase>& info) { return std::string(info.param.name); });

// Coordinates that advance two texels of level 0 per pixel: implicit LOD 1.
TEST(Sampling, LevelOfDetailComesFromQuadDerivativesOrOperands) {
  // Each output component takes blue from a different kind of sampling, so one run reports four
  // chosen levels.
  const char* source = R"(
Texture2D t : register(t0);
SamplerState s : register(s0);
float4 PS(float4 uv : TEXCOORD0) : SV_Target0 {
  return float4(t.Sample(s, uv.xy).z, t.SampleLevel(s, uv.xy, 2).z,
                t.SampleGrad(s, uv.xy, float2(0.5, 0), float2(0, 0.25)).z, t.SampleBias(s, uv.xy, 1).z);
}
)";
  auto program = spirv_test::build(source, "PS", "ps_5_0");
  ASSERT_TRUE(program);
  auto image = testImage(16, 16, 0);
  gpu::SamplerDesc desc = sampler(gpu::Filter::Point, gpu::AddressMode::Clamp);
  gpu::ShaderBindings bindings;
  bindings.textures[0] = {image.get(), 0, image->mipLevels()};
  bindings.samplers[0] = &desc;
  auto batch = spirv_test::pixelBatch();
  // Neighbouring pixels are 2/16 apart, which is two texels of the 16-texel level 0, and log2(2) =
  // 1. Blue is constant within a level, so clamped coordinates do not disturb the check.
  for (int l = 0; l < gpu::kBatchLanes; ++l)
    spirv_test::setInput(*batch, 0, l, {{(laneX(l) + 0.5f) * 2 / 16.0f, (laneY(l) + 0.5f) * 2 / 16.0f, 0, 0}});
  program->runPixels(bindings, *batch);
  // Level m has blue m + 1.
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    EXPECT_EQ(batch->outputs[0][0][l], 2.0f) << "implicit, lane " << l;
    EXPECT_EQ(batch->outputs[0][1][l], 3.0f) << "level, lane " << l;
    EXPECT_EQ(batch->outputs[0][2][l], 4.0f) << "gradient, lane " << l;  // 0.5 * 16 = 8 texels: LOD 3
    // The bias adds to the implicit level: 1 + 1 = 2, whose blue is 3.
    EXPECT_EQ(batch->outputs[0][3][l], 3.0f) << "bias, lane " << l;
  }
}

// A batch of six quad slots, one lane a helper: each quad takes its LOD and
// its coarse derivatives from its own top-left pixel and neighbours, fine ones
// from its row or column.  Slot q scales u and v by its own factors, so a
// neighbour taken from another quad, or x and y mixed up, changes the level.
TEST(Sampling, PartialBatchTakesLodAndDerivativesFromEachQuad) {
  // a.xy drives the implicit level, a.z the fine derivatives and a.w the coarse ones. The factor
  // 100 packs two fine differences into one component.
  const char* source = R"(
Texture2D t : register(t0);
SamplerState s : register(s0);
float4 PS(float4 a : TEXCOORD0) : SV_Target0 {
  return float4(t.Sample(s, a.xy).z, ddx_fine(a.z) + 100 * ddy_fine(a.z), ddx_coarse(a.w), ddy_coarse(a.w));
}
)";
  auto program = spirv_test::build(source, "PS", "ps_5_0");
  ASSERT_TRUE(program);
  auto image = testImage(16, 16, 0);  // levels 0..4
  // The larger scales take coordinates past 1; which texel is hit does not matter, as only blue is
  // read.
  gpu::SamplerDesc desc = sampler(gpu::Filter::Point, gpu::AddressMode::Wrap);
  gpu::ShaderBindings bindings;
  bindings.textures[0] = {image.get(), 0, image->mipLevels()};
  bindings.samplers[0] = &desc;
  struct Scale {
    float x, y;
    float level;  // log2 of the larger
  };
  // The larger axis decides the level, and it is x in some slots and y in others: {1, 4} gives
  // log2(4) = 2 and {8, 2} gives log2(8) = 3.
  const Scale scales[6] = {{1, 1, 0}, {2, 1, 1}, {1, 4, 2}, {8, 2, 3}, {16, 16, 4}, {4, 1, 2}};
  auto batch = spirv_test::pixelBatch(4 * 6);
  // The x difference of x * y is y and its y difference is x, so fine results change with the row
  // and column inside a quad.
  auto g = [](int x, int y) { return float(x * y); };
  auto f = [](int x, int y) { return float(x * x + 3 * y); };
  for (int q = 0; q < 6; ++q) {
    for (int corner = 0; corner < 4; ++corner) {
      const int l = gpu::quadCornerLane(q, corner), x = laneX(l), y = laneY(l);
      // One pixel moves u by scale / 16, which is scale texels of level 0.
      spirv_test::setInput(*batch, 0, l, {{x * scales[q].x / 16, y * scales[q].y / 16, g(x, y), f(x, y)}});
    }
  }
  // Its outputs are compared below like those of the other lanes.
  batch->mask[gpu::quadCornerLane(4, 3)] = 0;  // a helper lane still provides its values
  program->runPixels(bindings, *batch);
  for (int q = 0; q < 6; ++q) {
    const int x0 = laneX(gpu::quadSlotLane(q)), y0 = laneY(gpu::quadSlotLane(q));
    for (int corner = 0; corner < 4; ++corner) {
      const int l = gpu::quadCornerLane(q, corner), x = laneX(l), y = laneY(l);
      EXPECT_EQ(batch->outputs[0][0][l], scales[q].level + 1) << "level, slot " << q << " lane " << l;
      // Pixel (3, 1) in a quad at (2, 0) gets fineX = 3 - 2 = 1 and fineY = 3 - 0 = 3, so 301 is
      // expected.
      const float fineX = g(x0 + 1, y) - g(x0, y), fineY = g(x, y0 + 1) - g(x, y0);
      EXPECT_EQ(batch->outputs[0][1][l], fineX + 100 * fineY) << "fine, slot " << q << " lane " << l;
      // The expectation uses only x0 and y0, so all four corners must agree; a quad at (2, 0)
      // gives 9 - 4 = 5.
      EXPECT_EQ(batch->outputs[0][2][l], f(x0 + 1, y0) - f(x0, y0)) << "coarse x, slot " << q << " lane " << l;
      EXPECT_EQ(batch->outputs[0][3][l], f(x0, y0 + 1) - f(x0, y0)) << "coarse y, slot " << q << " lane " << l;
    }
  }
}

TEST(ImageAccess, LoadAndGetDimensions) {
  const char* source = R"(
Texture2D t : register(t5);
float4 PS(float4 a : TEXCOORD0) : SV_Target0 {
  uint w, h, levels;
  t.GetDimensions(uint(a.z), w, h, levels);
  float4 texel = t.Load(int3(a.xy, a.z));
  return float4(texel.x + texel.y * 100, w, h, levels);
}
)";
  auto program = spirv_test::build(source, "PS", "ps_5_0");
  ASSERT_TRUE(program);
  auto image = testImage(8, 4, 0);  // 8x4, 4x2, 2x1, 1x1
  gpu::ShaderBindings bindings;
  bindings.textures[5] = {image.get(), 0, image->mipLevels()};
  auto batch = spirv_test::pixelBatch();
  // x runs to 8, y to 4 and the level to 2, so some loads fall past the edge, even in the 8x4
  // level 0.
  auto in = [](int l) { return spirv_test::Float4{{float(l % 9), float(l / 9 % 5), float(l % 3), 0}}; };
  for (int l = 0; l < gpu::kBatchLanes; ++l) spirv_test::setInput(*batch, 0, l, in(l));
  program->runPixels(bindings, *batch);
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    int x = int(in(l)[0]), y = int(in(l)[1]), m = int(in(l)[2]);
    bool inside = x < image->width(m) && y < image->height(m);
    // Lane 10 loads (1, 1) of level 1, which is 4x2, and gets 1.125 + 0.25 * 100 = 26.125. Loads
    // outside the level must give zero in every channel.
    float want = inside ? (x * 0.125f + m) + (y * 0.25f) * 100 : 0.0f;
    EXPECT_EQ(batch->outputs[0][0][l], want) << "lane " << l;
    EXPECT_EQ(batch->outputs[0][1][l], float(image->width(m)));
    EXPECT_EQ(batch->outputs[0][2][l], float(image->height(m)));
    // The level count belongs to the whole texture and does not depend on the level asked about.
    EXPECT_EQ(batch->outputs[0][3][l], 4.0f);
  }
}

TEST(ImageAccess, UnboundTextureReadsZeroAndUnboundSamplerIsTheDefault) {
  auto program = spirv_test::build(kSample, "PS", "ps_5_0");
  ASSERT_TRUE(program);
  gpu::ShaderBindings bindings;
  auto batch = spirv_test::pixelBatch();
  // All lanes share one coordinate, so the derivatives are zero and checking a single lane is
  // enough.
  for (int l = 0; l < gpu::kBatchLanes; ++l) spirv_test::setInput(*batch, 0, l, {{0.3f, 0.6f, 0, 0}});
  program->runPixels(bindings, *batch);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(batch->outputs[0][c][5], 0.0f);

  auto image = testImage(8, 4, 1);
  bindings.textures[2] = {image.get(), 0, 1};
  // The same batch runs again with only a texture bound, so the zeros of the first run must be
  // replaced.
  program->runPixels(bindings, *batch);
  // The expected default sampler is linear filtering with clamped addresses.
  gpu::SamplerDesc linearClamp = sampler(gpu::Filter::Linear, gpu::AddressMode::Clamp);
  float want[4];
  gpu::sample(bindings.textures[2], linearClamp, 0.3f, 0.6f, 0.0f, want);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(batch->outputs[0][c][5], want[c]);
}

TEST(Derivatives, DifferencesWithinEachQuad) {
  // Plain ddx and ddy are expected to act as the coarse forms, with one value per quad, next to
  // fine ones that vary by row and column.
  const char* source = R"(
float4 PS(float4 a : TEXCOORD0) : SV_Target0 {
  return float4(ddx(a.x), ddy(a.x), ddx_fine(a.y) + 100 * ddy_fine(a.y), fwidth(a.x));
}
)";
  auto program = spirv_test::build(source, "PS", "ps_5_0");
  ASSERT_TRUE(program);
  auto f = [](int x, int y) { return float(x * x + 3 * y); };
  auto g = [](int x, int y) { return float(x * y); };
  auto batch = spirv_test::pixelBatch();
  for (int l = 0; l < gpu::kBatchLanes; ++l)
    spirv_test::setInput(*batch, 0, l, {{f(laneX(l), laneY(l)), g(laneX(l), laneY(l)), 0, 0}});
  batch->mask[6] = 0;  // helper lanes still provide their values
  gpu::ShaderBindings bindings;
  program->runPixels(bindings, *batch);
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    int x0 = laneX(gpu::quadTopLeft(l)), y0 = laneY(gpu::quadTopLeft(l)), x = laneX(l), y = laneY(l);
    // With f = x * x + 3 * y, dx is 2 * x0 + 1 and dy is 3, so dx tells quad columns apart.
    float dx = f(x0 + 1, y0) - f(x0, y0), dy = f(x0, y0 + 1) - f(x0, y0);
    float fineX = g(x0 + 1, y) - g(x0, y), fineY = g(x, y0 + 1) - g(x, y0);
    EXPECT_EQ(batch->outputs[0][0][l], dx) << "lane " << l;
    EXPECT_EQ(batch->outputs[0][1][l], dy) << "lane " << l;
    EXPECT_EQ(batch->outputs[0][2][l], fineX + 100 * fineY) << "lane " << l;
    EXPECT_EQ(batch->outputs[0][3][l], std::fabs(dx) + std::fabs(dy)) << "lane " << l;
  }
}

}  // namespace
