// Texture access through the texture unit: implicit-LOD sampling (point and
// linear, LOD from quad derivatives), explicit Lod and Grad, Bias, fetches,
// size and level queries, unbound slots; and the derivative instructions
// themselves.  The modules are SPIR-V assembly, so a failure is the executor's.
#include <cmath>

#include "gpu/core/image.h"
#include "gpu/core/texture_unit.h"
#include "spirv_test_support.h"

namespace {

using spirv_test::laneX;
using spirv_test::laneY;

// Texel (x, y) of level m holds (x, y, m, 1) scaled so every texel differs.
std::unique_ptr<gpu::Image> testImage(int w, int h, int mips) {
  // A mips of 0 gives the full chain down to 1x1, which the tests below rely on: 8x4 becomes four
  // levels, 16x16 five.
  auto image = std::make_unique<gpu::Image>(gpu::TexelFormat::RGBA32Float, w, h, mips);
  for (int m = 0; m < image->mipLevels(); ++m)
    for (int y = 0; y < image->height(m); ++y)
      for (int x = 0; x < image->width(m); ++x) {
        // rowPitch counts bytes, so the row is found before the cast; after it, 4 * x steps in
        // floats, four to a texel.
        float* t = reinterpret_cast<float*>(image->data(m) + y * image->rowPitch(m)) + 4 * x;
        // Texel (3, 1) of level 1 holds (1.375, 0.25, 2, 1). The steps are exact binary fractions,
        // so unfiltered reads can be compared with EXPECT_EQ.
        t[0] = float(x) * 0.125f + m;
        t[1] = float(y) * 0.25f;
        // Blue alone names the level that was read, and starting at 1 keeps level 0 apart from the
        // zeros of an unbound slot.
        t[2] = float(m + 1);
        t[3] = 1.0f;
      }
  return image;
}

// One filter serves min, mag and mip, so a result does not depend on which side of LOD 0 a sample
// falls.
gpu::SamplerDesc sampler(gpu::Filter filter, gpu::AddressMode address) {
  gpu::SamplerDesc d;
  d.minFilter = d.magFilter = d.mipFilter = filter;
  d.addressU = d.addressV = address;
  return d;
}

// A pixel shader in SPIR-V assembly with a texture at slot textureSlot and a
// sampler at slot samplerSlot: the entry block loads the input into %a (its
// components %a0..%a3, %uv = %a.xy), the texture into %ti and the pair into
// %ts; body leaves the output in %r.
std::string imageModule(int textureSlot, int samplerSlot, const std::string& body) {
  // The slot numbers become the Binding decorations, textures in descriptor set 1 and samplers in
  // set 2. A body must not define an id the prologue already uses, and must use %ts in the entry
  // block, since SPIR-V wants an OpSampledImage consumed in the block that makes it. ImageQuery is
  // there for the size and level queries, DerivativeControl for the Fine and Coarse derivatives.
  return R"(
               OpCapability Shader
               OpCapability ImageQuery
               OpCapability DerivativeControl
               OpMemoryModel Logical GLSL450
               OpEntryPoint Fragment %main "main" %ina %out
               OpExecutionMode %main OriginUpperLeft
               OpDecorate %ina Location 0
               OpDecorate %out Location 0
               OpDecorate %tex DescriptorSet 1
               OpDecorate %tex Binding )" + std::to_string(textureSlot) + R"(
               OpDecorate %smp DescriptorSet 2
               OpDecorate %smp Binding )" + std::to_string(samplerSlot) + R"(
       %void = OpTypeVoid
     %fnVoid = OpTypeFunction %void
      %float = OpTypeFloat 32
        %int = OpTypeInt 32 1
       %uint = OpTypeInt 32 0
    %v2float = OpTypeVector %float 2
      %v2int = OpTypeVector %int 2
     %v2uint = OpTypeVector %uint 2
    %v4float = OpTypeVector %float 4
      %image = OpTypeImage %float 2D 0 0 0 1 Unknown
    %sampler = OpTypeSampler
    %sampled = OpTypeSampledImage %image
   %ptrImage = OpTypePointer UniformConstant %image
 %ptrSampler = OpTypePointer UniformConstant %sampler
      %ptrIn = OpTypePointer Input %v4float
     %ptrOut = OpTypePointer Output %v4float
        %tex = OpVariable %ptrImage UniformConstant
        %smp = OpVariable %ptrSampler UniformConstant
        %ina = OpVariable %ptrIn Input
        %out = OpVariable %ptrOut Output
         %f0 = OpConstant %float 0
         %f1 = OpConstant %float 1
         %f2 = OpConstant %float 2
       %f025 = OpConstant %float 0.25
        %f05 = OpConstant %float 0.5
       %f100 = OpConstant %float 100
      %gradX = OpConstantComposite %v2float %f05 %f0
      %gradY = OpConstantComposite %v2float %f0 %f025
       %main = OpFunction %void None %fnVoid
      %entry = OpLabel
          %a = OpLoad %v4float %ina
         %a0 = OpCompositeExtract %float %a 0
         %a1 = OpCompositeExtract %float %a 1
         %a2 = OpCompositeExtract %float %a 2
         %a3 = OpCompositeExtract %float %a 3
         %uv = OpVectorShuffle %v2float %a %a 0 1
         %ti = OpLoad %image %tex
         %si = OpLoad %sampler %smp
         %ts = OpSampledImage %sampled %ti %si
)" + body + R"(
               OpStore %out %r
               OpReturn
               OpFunctionEnd
)";
}

// Samples texture slot 2 with sampler slot 1 at the input's xy.
const std::string kSample = imageModule(2, 1, "%r = OpImageSampleImplicitLod %v4float %ts %uv\n");

// The name ends up in the test's name, so it must be unique and made of letters, digits or
// underscores.
struct SampleCase {
  const char* name;
  gpu::Filter filter;
  gpu::AddressMode address;
};
// gtest finds this through the namespace of SampleCase and prints the name in place of the
// struct's raw bytes.
void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }


// The TEST_P cases are registered as Filters/Sampling, so the plain TEST(Sampling, ...) cases
// further down form a separate suite and do not use this fixture.
class Sampling : public testing::TestWithParam<SampleCase> {};

// The expected colours come from gpu::sample, called lane by lane with the same view, sampler and
// coordinates. What is pinned down is how the executor passes on slots, coordinates, lanes and
// components, not the filter arithmetic.
TEST_P(Sampling, MatchesTheTextureUnit) {
  auto program = spirv_test::buildAssembly(kSample);
  ASSERT_TRUE(program);
  auto image = testImage(8, 4, 1);
  gpu::SamplerDesc desc = sampler(GetParam().filter, GetParam().address);
  gpu::ShaderBindings bindings;
  // Texture slot 2 and sampler slot 1 differ, so swapping the two numbers would reach an unbound
  // slot.
  bindings.textures[2] = {image.get(), 0, 1};
  bindings.samplers[1] = &desc;
  auto batch = spirv_test::pixelBatch();
  // A lane at (0, 0) gets u = -0.363 and v = -0.323, outside the texture, where the address modes
  // part ways. The same lambda feeds the shader and the expected value, so both see identical
  // floats.
  auto uv = [](int l) { return spirv_test::Float4{{(laneX(l) - 3.3f) * 0.11f, (laneY(l) - 1.7f) * 0.19f, 0, 0}}; };
  for (int l = 0; l < gpu::kBatchLanes; ++l) spirv_test::setInput(*batch, 0, l, uv(l));
  program->runPixels(bindings, *batch);
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    float want[4];
    // A pixel step covers 0.11 * 8 = 0.88 texels in x and 0.19 * 4 = 0.76 in y, so the implicit
    // LOD is below 0 and ends at the single level; passing 0 here is equivalent.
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
  // Each output component carries the blue of one sample, and so the level that one form of the
  // instruction chose: implicit, Lod 2, Grad, then Bias 1.
  auto program = spirv_test::buildAssembly(imageModule(0, 0, R"(
         %s0 = OpImageSampleImplicitLod %v4float %ts %uv
         %s1 = OpImageSampleExplicitLod %v4float %ts %uv Lod %f2
         %s2 = OpImageSampleExplicitLod %v4float %ts %uv Grad %gradX %gradY
         %s3 = OpImageSampleImplicitLod %v4float %ts %uv Bias %f1
         %z0 = OpCompositeExtract %float %s0 2
         %z1 = OpCompositeExtract %float %s1 2
         %z2 = OpCompositeExtract %float %s2 2
         %z3 = OpCompositeExtract %float %s3 2
          %r = OpCompositeConstruct %v4float %z0 %z1 %z2 %z3
)"));
  ASSERT_TRUE(program);
  // Five levels, 0 to 4, leave room for the highest LOD expected here, 3, so clamping to the last
  // level cannot hide a wrong one.
  auto image = testImage(16, 16, 0);
  gpu::SamplerDesc desc = sampler(gpu::Filter::Point, gpu::AddressMode::Clamp);
  gpu::ShaderBindings bindings;
  bindings.textures[0] = {image.get(), 0, image->mipLevels()};
  bindings.samplers[0] = &desc;
  auto batch = spirv_test::pixelBatch();
  // One pixel moves u by 2 / 16, two texels of level 0, hence LOD log2(2) = 1. The half puts lane
  // x at x + 0.5 on the 8 texel wide level 1, a texel centre.
  for (int l = 0; l < gpu::kBatchLanes; ++l)
    spirv_test::setInput(*batch, 0, l, {{(laneX(l) + 0.5f) * 2 / 16.0f, (laneY(l) + 0.5f) * 2 / 16.0f, 0, 0}});
  program->runPixels(bindings, *batch);
  // Level m has blue m + 1.
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    // Level 1 has blue 2. The Lod operand replaces the derivatives (level 2, blue 3), while Bias
    // adds its 1 to the implicit 1 and arrives at the same level.
    EXPECT_EQ(batch->outputs[0][0][l], 2.0f) << "implicit, lane " << l;
    EXPECT_EQ(batch->outputs[0][1][l], 3.0f) << "level, lane " << l;
    EXPECT_EQ(batch->outputs[0][2][l], 4.0f) << "gradient, lane " << l;  // 0.5 * 16 = 8 texels: LOD 3
    EXPECT_EQ(batch->outputs[0][3][l], 3.0f) << "bias, lane " << l;
  }
}

// A batch of six quad slots, one lane a helper: each quad takes its LOD and
// its coarse derivatives from its own top-left pixel and neighbours, fine ones
// from its row or column.  Slot q scales u and v by its own factors, so a
// neighbour taken from another quad, or x and y mixed up, changes the level.
TEST(Sampling, PartialBatchTakesLodAndDerivativesFromEachQuad) {
  // %a2 carries g and %a3 carries f, both defined below. The fine pair shares one component as fx
  // + 100 * fy, which keeps the two apart as long as fx stays under 100.
  auto program = spirv_test::buildAssembly(imageModule(0, 0, R"(
         %s0 = OpImageSampleImplicitLod %v4float %ts %uv
         %z0 = OpCompositeExtract %float %s0 2
         %fx = OpDPdxFine %float %a2
         %fy = OpDPdyFine %float %a2
      %fy100 = OpFMul %float %f100 %fy
         %c1 = OpFAdd %float %fx %fy100
         %c2 = OpDPdxCoarse %float %a3
         %c3 = OpDPdyCoarse %float %a3
          %r = OpCompositeConstruct %v4float %z0 %c1 %c2 %c3
)"));
  ASSERT_TRUE(program);
  auto image = testImage(16, 16, 0);  // levels 0..4
  // Slot 4 reaches whole-number coordinates well past 1. Wrap brings them back into the image, and
  // since the shader keeps just blue, which texel is hit does not matter.
  gpu::SamplerDesc desc = sampler(gpu::Filter::Point, gpu::AddressMode::Wrap);
  gpu::ShaderBindings bindings;
  bindings.textures[0] = {image.get(), 0, image->mipLevels()};
  bindings.samplers[0] = &desc;
  // x and y are texels of level 0 per pixel, because the coordinates are divided by the image's
  // width of 16.
  struct Scale {
    float x, y;
    float level;  // log2 of the larger
  };
  // Powers of two give whole LODs. Slot 2 is decided by y (log2(4) = 2) and slot 3 by x (log2(8) =
  // 3), so both axes have to be measured.
  const Scale scales[6] = {{1, 1, 0}, {2, 1, 1}, {1, 4, 2}, {8, 2, 3}, {16, 16, 4}, {4, 1, 2}};
  auto batch = spirv_test::pixelBatch(4 * 6);
  // The x difference of g equals the row y and its y difference equals the column x, so the two
  // rows or columns of a quad disagree and fine derivatives can be told from coarse ones.
  auto g = [](int x, int y) { return float(x * y); };
  // The x difference of f is 2 * x0 + 1, which changes with the quad's column; its y difference is
  // 3 throughout.
  auto f = [](int x, int y) { return float(x * x + 3 * y); };
  for (int q = 0; q < 6; ++q) {
    for (int corner = 0; corner < 4; ++corner) {
      const int l = gpu::quadCornerLane(q, corner), x = laneX(l), y = laneY(l);
      spirv_test::setInput(*batch, 0, l, {{x * scales[q].x / 16, y * scales[q].y / 16, g(x, y), f(x, y)}});
    }
  }
  // The loops below check this lane too, so its own outputs are expected to be right as well.
  batch->mask[gpu::quadCornerLane(4, 3)] = 0;  // a helper lane still provides its values
  program->runPixels(bindings, *batch);
  for (int q = 0; q < 6; ++q) {
    const int x0 = laneX(gpu::quadSlotLane(q)), y0 = laneY(gpu::quadSlotLane(q));
    for (int corner = 0; corner < 4; ++corner) {
      const int l = gpu::quadCornerLane(q, corner), x = laneX(l), y = laneY(l);
      EXPECT_EQ(batch->outputs[0][0][l], scales[q].level + 1) << "level, slot " << q << " lane " << l;
      // Fine differences stay in the lane's own row or column. At x = 5, y = 2 they are 2 and 5,
      // packed as 502.
      const float fineX = g(x0 + 1, y) - g(x0, y), fineY = g(x, y0 + 1) - g(x, y0);
      EXPECT_EQ(batch->outputs[0][1][l], fineX + 100 * fineY) << "fine, slot " << q << " lane " << l;
      // Coarse differences start from the top-left pixel for the whole quad: with x0 = 2, all four
      // lanes get 9 - 4 = 5.
      EXPECT_EQ(batch->outputs[0][2][l], f(x0 + 1, y0) - f(x0, y0)) << "coarse x, slot " << q << " lane " << l;
      EXPECT_EQ(batch->outputs[0][3][l], f(x0, y0 + 1) - f(x0, y0)) << "coarse y, slot " << q << " lane " << l;
    }
  }
}

TEST(ImageAccess, LoadAndGetDimensions) {
  // The input's z picks the level, as uint for the size query and as int for the fetch. Red and
  // green are folded into one component as red + 100 * green, leaving room for width, height and
  // level count.
  auto program = spirv_test::buildAssembly(imageModule(5, 0, R"(
        %lod = OpConvertFToU %uint %a2
       %size = OpImageQuerySizeLod %v2uint %ti %lod
     %levels = OpImageQueryLevels %uint %ti
        %ixy = OpConvertFToS %v2int %uv
         %im = OpConvertFToS %int %a2
      %texel = OpImageFetch %v4float %ti %ixy Lod %im
         %t0 = OpCompositeExtract %float %texel 0
         %t1 = OpCompositeExtract %float %texel 1
       %t100 = OpFMul %float %t1 %f100
         %c0 = OpFAdd %float %t0 %t100
         %wu = OpCompositeExtract %uint %size 0
         %hu = OpCompositeExtract %uint %size 1
         %c1 = OpConvertUToF %float %wu
         %c2 = OpConvertUToF %float %hu
         %c3 = OpConvertUToF %float %levels
          %r = OpCompositeConstruct %v4float %c0 %c1 %c2 %c3
)"));
  ASSERT_TRUE(program);
  auto image = testImage(8, 4, 0);  // 8x4, 4x2, 2x1, 1x1
  gpu::ShaderBindings bindings;
  bindings.textures[5] = {image.get(), 0, image->mipLevels()};
  auto batch = spirv_test::pixelBatch();
  // x runs 0 to 8, y 0 to 4 and the level 0 to 2, so some lanes point past the edge of their
  // level. Nothing is negative, so the check below needs upper bounds alone.
  auto in = [](int l) { return spirv_test::Float4{{float(l % 9), float(l / 9 % 5), float(l % 3), 0}}; };
  for (int l = 0; l < gpu::kBatchLanes; ++l) spirv_test::setInput(*batch, 0, l, in(l));
  program->runPixels(bindings, *batch);
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    int x = int(in(l)[0]), y = int(in(l)[1]), m = int(in(l)[2]);
    bool inside = x < image->width(m) && y < image->height(m);
    // Lane 12 fetches (3, 1) of level 0: 0.375 + 25 = 25.375. Lane 5 asks for x = 5 on level 2,
    // which is 2 wide, and must read 0, yet its size query still reports 2x1.
    float want = inside ? (x * 0.125f + m) + (y * 0.25f) * 100 : 0.0f;
    EXPECT_EQ(batch->outputs[0][0][l], want) << "lane " << l;
    EXPECT_EQ(batch->outputs[0][1][l], float(image->width(m)));
    EXPECT_EQ(batch->outputs[0][2][l], float(image->height(m)));
    EXPECT_EQ(batch->outputs[0][3][l], 4.0f);
  }
}

TEST(ImageAccess, UnboundTextureReadsZeroAndUnboundSamplerIsTheDefault) {
  auto program = spirv_test::buildAssembly(kSample);
  ASSERT_TRUE(program);
  gpu::ShaderBindings bindings;
  auto batch = spirv_test::pixelBatch();
  // Equal coordinates in all lanes make the derivatives zero, so one lane can stand for the batch.
  for (int l = 0; l < gpu::kBatchLanes; ++l) spirv_test::setInput(*batch, 0, l, {{0.3f, 0.6f, 0, 0}});
  program->runPixels(bindings, *batch);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(batch->outputs[0][c][5], 0.0f);

  // The second run reuses program and batch and adds just the texture; sampler slot 1 stays empty,
  // so its default has to supply the filter.
  auto image = testImage(8, 4, 1);
  bindings.textures[2] = {image.get(), 0, 1};
  program->runPixels(bindings, *batch);
  // u = 0.3 lies at 2.4 - 0.5 = 1.9 between texel centres, so linear gives red near 0.2375 where
  // point would give 0.25.
  gpu::SamplerDesc linearClamp = sampler(gpu::Filter::Linear, gpu::AddressMode::Clamp);
  float want[4];
  gpu::sample(bindings.textures[2], linearClamp, 0.3f, 0.6f, 0.0f, want);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(batch->outputs[0][c][5], want[c]);
}

TEST(Derivatives, DifferencesWithinEachQuad) {
  auto program = spirv_test::buildAssembly(imageModule(0, 0, R"(
         %c0 = OpDPdx %float %a0
         %c1 = OpDPdy %float %a0
         %fx = OpDPdxFine %float %a1
         %fy = OpDPdyFine %float %a1
      %fy100 = OpFMul %float %f100 %fy
         %c2 = OpFAdd %float %fx %fy100
         %c3 = OpFwidth %float %a0
          %r = OpCompositeConstruct %v4float %c0 %c1 %c2 %c3
)"));
  ASSERT_TRUE(program);
  // The x difference of f is the same in both rows of a quad and its y difference the same in both
  // columns, so the expected values hold whether plain OpDPdx and OpDPdy work the coarse or the
  // fine way.
  auto f = [](int x, int y) { return float(x * x + 3 * y); };
  auto g = [](int x, int y) { return float(x * y); };
  auto batch = spirv_test::pixelBatch();
  for (int l = 0; l < gpu::kBatchLanes; ++l)
    spirv_test::setInput(*batch, 0, l, {{f(laneX(l), laneY(l)), g(laneX(l), laneY(l)), 0, 0}});
  batch->mask[6] = 0;  // helper lanes still provide their values
  // The prologue still loads the texture and sampler, but their values go unused here, so the
  // slots can stay empty.
  gpu::ShaderBindings bindings;
  program->runPixels(bindings, *batch);
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    int x0 = laneX(gpu::quadTopLeft(l)), y0 = laneY(gpu::quadTopLeft(l)), x = laneX(l), y = laneY(l);
    float dx = f(x0 + 1, y0) - f(x0, y0), dy = f(x0, y0 + 1) - f(x0, y0);
    float fineX = g(x0 + 1, y) - g(x0, y), fineY = g(x, y0 + 1) - g(x, y0);
    EXPECT_EQ(batch->outputs[0][0][l], dx) << "lane " << l;
    EXPECT_EQ(batch->outputs[0][1][l], dy) << "lane " << l;
    EXPECT_EQ(batch->outputs[0][2][l], fineX + 100 * fineY) << "lane " << l;
    // Fwidth is the sum of the absolute differences: at x0 = 2 that is 5 + 3 = 8.
    EXPECT_EQ(batch->outputs[0][3][l], std::fabs(dx) + std::fabs(dy)) << "lane " << l;
  }
}

}  // namespace
