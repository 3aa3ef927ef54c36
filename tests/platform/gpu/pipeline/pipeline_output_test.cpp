// The output merger: blending, write masks, unorm conversion, depth test,
// discard, several targets; and the clears.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "pipeline_test_support.h"

namespace pipeline_test {
namespace {

using gpu::BlendFactor;
using gpu::BlendOp;

// Two triangles covering the whole target.
std::vector<TestVertex> fullQuad(const DrawFixture& f, float z = 0.5f) {
  // Corners are in strip order: top left, top right, bottom left, bottom right. The triangles
  // share the diagonal from (w, 0) to (0, h), and positions are pixel borders, so every pixel
  // centre of the target is covered.
  const double w = f.width(), h = f.height();
  return {f.at(0, 0, z), f.at(w, 0, z), f.at(0, h, z), f.at(w, h, z)};
}

constexpr float kDest[4] = {0.25f, 0.5f, 0.75f, 0.5f};
constexpr float kSource[4] = {0.5f, 0.25f, 1.0f, 0.25f};

// One draw of kSource over kDest. Colour and alpha have separate factors and operations; expected
// is the whole pixel afterwards, so channels masked out by writeMask must hold their kDest value.
// Mask bits run from red (0x1) through green and blue to alpha (0x8).
struct BlendCase {
  const char* name;
  BlendFactor src, dest;
  BlendOp op;
  BlendFactor srcAlpha, destAlpha;
  BlendOp opAlpha;
  uint8_t writeMask;
  float expected[4];
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const BlendCase& c, std::ostream* os) { *os << c.name; }

class PipelineBlending : public testing::TestWithParam<BlendCase> {};

// Float target: no clamping, exact values (all chosen to be exact in float).
TEST_P(PipelineBlending, CombinesSourceAndDestination) {
  const BlendCase& c = GetParam();
  DrawFixture f(8, 8);
  // Blending reads what the target already holds, so the clear has to come before the draw.
  gpu::clearRenderTarget(f.target(), 0, kDest);
  // The draw state takes a plain pointer from get(), so this owner must stay alive until the draw
  // is done.
  auto shader = constantShader(kSource[0], kSource[1], kSource[2], kSource[3]);
  f.state().pixelShader = shader.get();
  gpu::RenderTargetBlend& b = f.state().blend.targets[0];
  // Positional initialisation: the order must match the field order of RenderTargetBlend. Two
  // swapped factors would still compile.
  b = gpu::RenderTargetBlend{true, c.src, c.dest, c.op, c.srcAlpha, c.destAlpha, c.opAlpha, c.writeMask};
  // Used by the ConstantFactor case alone. Each channel has its own constant: blue gives 1 * 0.125
  // + 0.75 * 0.875 = 0.78125.
  const float constant[4] = {0.5f, 0.25f, 0.125f, 0.75f};
  std::copy(constant, constant + 4, f.state().blend.blendFactor);
  f.draw(Topology::TriangleStrip, fullQuad(f));
  // The centre of pixel (3, 4) is (3.5, 4.5), exactly on the diagonal shared by the two triangles.
  // If both drew it, blending would run twice: Additive red would be 0.25 + 0.5 + 0.5 = 1.25
  // instead of 0.75.
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(f.texel(3, 4)[ch], c.expected[ch]) << "channel " << ch;
}

constexpr auto One = BlendFactor::One;
constexpr auto Zero = BlendFactor::Zero;
constexpr auto Add = BlendOp::Add;

// Sums in expected are written as source term plus destination term. Red in DestFactors is 0.5 *
// (1 - 0.25) + 0.25 * 0.5 = 0.375 + 0.125. A colour factor in the alpha equation stands for alpha:
// SourceColourFactors gives 0.25 * 0.25 + 0.5 * 0.75. Min and Max get Zero factors because
// applying them would turn every result into 0.
INSTANTIATE_TEST_SUITE_P(
    Factors, PipelineBlending,
    testing::Values(
        // s * 0.25 + d * 0.75; alpha: source only.
        BlendCase{"AlphaBlend", BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha, Add, One, Zero, Add, 0xF,
                  {0.3125f, 0.4375f, 0.8125f, 0.25f}},
        BlendCase{"Additive", One, One, Add, One, One, Add, 0xF, {0.75f, 0.75f, 1.75f, 0.75f}},
        BlendCase{"Subtract", One, One, BlendOp::Subtract, One, One, BlendOp::Subtract, 0xF,
                  {0.25f, -0.25f, 0.25f, -0.25f}},
        BlendCase{"RevSubtract", One, One, BlendOp::RevSubtract, One, One, BlendOp::RevSubtract, 0xF,
                  {-0.25f, 0.25f, -0.25f, 0.25f}},
        BlendCase{"MinIgnoresFactors", Zero, Zero, BlendOp::Min, Zero, Zero, BlendOp::Min, 0xF,
                  {0.25f, 0.25f, 0.75f, 0.25f}},
        BlendCase{"MaxIgnoresFactors", Zero, Zero, BlendOp::Max, Zero, Zero, BlendOp::Max, 0xF,
                  {0.5f, 0.5f, 1.0f, 0.5f}},
        BlendCase{"Modulate", BlendFactor::DestColor, Zero, Add, BlendFactor::DestAlpha, Zero, Add, 0xF,
                  {0.125f, 0.125f, 0.75f, 0.125f}},
        BlendCase{"SourceColourFactors", BlendFactor::SrcColor, BlendFactor::InvSrcColor, Add,
                  BlendFactor::SrcColor, BlendFactor::InvSrcColor, Add, 0xF,
                  {0.25f + 0.125f, 0.0625f + 0.375f, 1.0f, 0.0625f + 0.375f}},
        BlendCase{"DestFactors", BlendFactor::InvDestColor, BlendFactor::InvDestAlpha, Add,
                  BlendFactor::InvDestAlpha, Zero, Add, 0xF,
                  {0.375f + 0.125f, 0.125f + 0.25f, 0.25f + 0.375f, 0.125f}},
        BlendCase{"ConstantFactor", BlendFactor::BlendFactor, BlendFactor::InvBlendFactor, Add,
                  BlendFactor::BlendFactor, BlendFactor::InvBlendFactor, Add, 0xF,
                  {0.25f + 0.125f, 0.0625f + 0.375f, 0.125f + 0.65625f, 0.1875f + 0.125f}},
        // min(As, 1 - Ad) = 0.25 for colour, 1 for alpha.
        BlendCase{"SrcAlphaSat", BlendFactor::SrcAlphaSat, Zero, Add, BlendFactor::SrcAlphaSat, Zero, Add, 0xF,
                  {0.125f, 0.0625f, 0.25f, 0.25f}},
        BlendCase{"WriteMaskRedAlpha", One, One, Add, One, One, Add, 0x9, {0.75f, 0.5f, 0.75f, 0.75f}},
        BlendCase{"WriteMaskGreenOnly", One, Zero, Add, One, Zero, Add, 0x2, {0.25f, 0.25f, 0.75f, 0.5f}}),
    [](const testing::TestParamInfo<BlendCase>& info) { return std::string(info.param.name); });

TEST(PipelineOutput, WriteMaskWithoutBlendingKeepsMaskedChannels) {
  DrawFixture f(8, 8);
  gpu::clearRenderTarget(f.target(), 0, kDest);
  auto shader = constantShader(1, 1, 1, 1);
  f.state().pixelShader = shader.get();
  // The mask has to work with blending left off too. The shader outputs 1 in every channel, so a
  // channel that leaks through differs from its clear value.
  f.state().blend.targets[0].writeMask = 0x4;  // blue only
  f.draw(Topology::TriangleStrip, fullQuad(f));
  const float* t = f.texel(5, 5);
  EXPECT_EQ(t[0], 0.25f);
  EXPECT_EQ(t[1], 0.5f);
  EXPECT_EQ(t[2], 1.0f);
  EXPECT_EQ(t[3], 0.5f);
}

// Unorm targets: values clamp to [0, 1] and round to nearest; the source is
// clamped before blending.
TEST(PipelineOutput, UnormTargetRoundsAndClamps) {
  // Paired by index with expected. 0.5 * 255 = 127.5 rounds up to 128; 100.49 and 100.51 lie on
  // either side of a rounding boundary; NaN must become 0; the last value scales to about 254.53
  // and rounds to 255.
  const float values[] = {0.0f, 1.0f, 0.5f, 0.2f, 100.49f / 255, 100.51f / 255, -0.25f, 1.5f,
                          std::numeric_limits<float>::quiet_NaN(), 254.5f / 255 + 1e-4f};
  const uint8_t expected[] = {0, 255, 128, 51, 100, 101, 0, 255, 0, 255};
  const int n = int(std::size(values));
  // One row with one pixel per value, so the x coordinate doubles as the array index.
  DrawFixture f(n, 1, TexelFormat::RGBA8Unorm);
  auto shader = std::make_unique<LambdaPixelShader>(std::vector<int>{}, [&](PixelBatch& b) {
    for (int l = 0; l < kBatchLanes; ++l) {
      // fragCoord holds the pixel centre, so truncation gives the column: 2.5 becomes 2.
      const int x = int(b.fragCoord[0][l]);
      // The range check keeps the index inside the array for a lane whose position is not in the
      // row; such a lane outputs 0.
      const float v = x >= 0 && x < n ? values[x] : 0.0f;
      for (int c = 0; c < 4; ++c) b.outputs[0][c][l] = v;
    }
  });
  f.state().pixelShader = shader.get();
  f.draw(Topology::TriangleStrip, fullQuad(f));
  for (int x = 0; x < n; ++x) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(f.bytes(x, 0)[c], expected[x]) << "value " << values[x];
  }
}

TEST(PipelineOutput, UnormAlphaBlendOverWhite) {
  DrawFixture f(4, 4, TexelFormat::RGBA8Unorm);
  const float white[4] = {1, 1, 1, 1};
  gpu::clearRenderTarget(f.target(), 0, white);
  // A negative red source clamps to 0 before blending: 0 * 0.5 + 1 * 0.5.
  auto shader = constantShader(-3.0f, 0.0f, 0.5f, 0.5f);
  f.state().pixelShader = shader.get();
  gpu::RenderTargetBlend& b = f.state().blend.targets[0];
  b.enable = true;
  b.src = BlendFactor::SrcAlpha;
  b.dest = BlendFactor::InvSrcAlpha;
  f.draw(Topology::TriangleStrip, fullQuad(f));
  const uint8_t* t = f.bytes(1, 2);
  // Without the clamp on the source, red would be -3 * 0.5 + 1 * 0.5 = -1 and be stored as 0.
  EXPECT_EQ(t[0], 128);  // 0.5
  EXPECT_EQ(t[1], 128);  // 0.5
  // 0.5 * 0.5 + 1 * 0.5 = 0.75, and 0.75 * 255 = 191.25 rounds down.
  EXPECT_EQ(t[2], 191);  // 0.75
  EXPECT_EQ(t[3], 128);  // alpha: source
}

// Two full-target draws at firstZ and secondZ over a depth buffer cleared to 1. An expectedColour
// of 0 means that neither draw passed.
struct DepthCase {
  const char* name;
  TexelFormat format;
  bool enable, write;
  gpu::CompareFunc func;
  float firstZ, secondZ;
  float expectedColour;  // 1: the first draw shows, 2: the second
  float expectedDepth;
};

void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class PipelineDepth : public testing::TestWithParam<DepthCase> {};

// Reads one texel, 4 bytes wide in both formats. For the packed format it also checks that the
// stencil byte is 0xAB, so a test must clear stencil to that value before calling this on a D24
// image.
float storedDepth(const Image& depth, int x, int y) {
  const uint8_t* texel = depth.data() + y * depth.rowPitch() + x * 4;
  if (depth.format() == TexelFormat::D32Float) {
    float z;
    std::memcpy(&z, texel, 4);
    return z;
  }
  uint32_t v;
  std::memcpy(&v, texel, 4);
  EXPECT_EQ(v >> 24, 0xABu) << "stencil changed";
  // Depth is in the low 24 bits; dividing by the largest 24-bit value maps it back to [0, 1].
  return float(v & 0xFFFFFF) / 0xFFFFFF;
}

TEST_P(PipelineDepth, TestsAndWritesDepth) {
  const DepthCase& c = GetParam();
  DrawFixture f(16, 16);
  Image depth(c.format, 16, 16);
  gpu::clearDepthStencil(depth, 0, true, 1.0f, true, 0xAB);
  f.state().depthTarget.image = &depth;
  f.state().depth = gpu::DepthState{c.enable, c.write, c.func};
  auto first = constantShader(1, 0, 0, 1);
  // The colour target is float, so 2 is stored unclamped and can be told apart from the first
  // draw's 1.
  auto second = constantShader(2, 0, 0, 1);
  f.state().pixelShader = first.get();
  f.draw(Topology::TriangleStrip, fullQuad(f, c.firstZ));
  f.state().pixelShader = second.get();
  f.draw(Topology::TriangleStrip, fullQuad(f, c.secondZ));
  // D32 must match exactly. D24 may be one step off, since 0.25 * 0xFFFFFF = 4194303.75 is not a
  // whole number.
  const double tolerance = c.format == TexelFormat::D32Float ? 0 : 1.0 / 0xFFFFFF;
  for (auto [x, y] : {std::pair{0, 0}, std::pair{7, 9}, std::pair{15, 15}}) {
    EXPECT_EQ(f.texel(x, y)[0], c.expectedColour) << "pixel (" << x << ", " << y << ")";
    EXPECT_NEAR(storedDepth(depth, x, y), c.expectedDepth, tolerance) << "pixel (" << x << ", " << y << ")";
  }
}

// NoWriteKeepsClearValue: both draws are compared with the cleared 1.0, so the farther second one
// at 0.75 still passes and shows. DisabledLastDrawWins has write set, yet depth stays 1.0, because
// turning the test off turns writing off as well.
INSTANTIATE_TEST_SUITE_P(
    Depth, PipelineDepth,
    testing::Values(
        DepthCase{"D24NearerSecondWins", TexelFormat::D24UnormS8Uint, true, true, gpu::CompareFunc::Less, 0.75f, 0.25f, 2, 0.25f},
        DepthCase{"D24FartherSecondLoses", TexelFormat::D24UnormS8Uint, true, true, gpu::CompareFunc::Less, 0.25f, 0.75f, 1, 0.25f},
        DepthCase{"D32NearerSecondWins", TexelFormat::D32Float, true, true, gpu::CompareFunc::Less, 0.75f, 0.25f, 2, 0.25f},
        DepthCase{"D32FartherSecondLoses", TexelFormat::D32Float, true, true, gpu::CompareFunc::Less, 0.25f, 0.75f, 1, 0.25f},
        DepthCase{"EqualDepthFailsLess", TexelFormat::D32Float, true, true, gpu::CompareFunc::Less, 0.5f, 0.5f, 1, 0.5f},
        DepthCase{"EqualDepthPassesLessEqual", TexelFormat::D24UnormS8Uint, true, true, gpu::CompareFunc::LessEqual, 0.5f, 0.5f, 2, 0.5f},
        DepthCase{"NeverDrawsNothing", TexelFormat::D32Float, true, true, gpu::CompareFunc::Never, 0.25f, 0.75f, 0, 1.0f},
        DepthCase{"AlwaysLastWinsAndWrites", TexelFormat::D32Float, true, true, gpu::CompareFunc::Always, 0.25f, 0.75f, 2, 0.75f},
        DepthCase{"NoWriteKeepsClearValue", TexelFormat::D24UnormS8Uint, true, false, gpu::CompareFunc::Less, 0.25f, 0.75f, 2, 1.0f},
        DepthCase{"DisabledLastDrawWins", TexelFormat::D32Float, false, true, gpu::CompareFunc::Less, 0.25f, 0.75f, 2, 1.0f}),
    [](const testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.name); });

TEST(PipelineOutput, DepthIsClampedToTheViewportRange) {
  DrawFixture f(8, 8);
  Image depth(TexelFormat::D32Float, 8, 8);
  gpu::clearDepthStencil(depth, 0, true, 1.0f, false, 0);
  f.state().depthTarget.image = &depth;
  f.state().depth = gpu::DepthState{true, true, gpu::CompareFunc::Always};
  f.state().viewport.minDepth = 0.25f;
  f.state().viewport.maxDepth = 0.5f;
  // With depth clipping on, geometry at z = 2 would be cut away at the far plane and the buffer
  // would keep 1.0.
  f.state().raster.depthClip = false;
  auto shader = constantShader(1, 1, 1, 1);
  f.state().pixelShader = shader.get();
  // Unclamped, the depth would be 0.75, above maxDepth.
  f.draw(Topology::TriangleStrip, fullQuad(f, 2.0f));  // window depth 0.25 + 2 * 0.25, clamped
  EXPECT_EQ(storedDepth(depth, 3, 3), 0.5f);
}

TEST(PipelineOutput, DiscardedPixelsWriteNeitherColourNorDepth) {
  DrawFixture f(16, 16);
  Image depth(TexelFormat::D32Float, 16, 16);
  gpu::clearDepthStencil(depth, 0, true, 1.0f, false, 0);
  f.state().depthTarget.image = &depth;
  f.state().depth = gpu::DepthState{true, true, gpu::CompareFunc::Less};
  auto shader = std::make_unique<LambdaPixelShader>(std::vector<int>{}, [](PixelBatch& b) {
    for (int l = 0; l < kBatchLanes; ++l) {
      // Colour is written for discarded lanes too, so the discard flag alone must keep it out of
      // the target.
      for (int c = 0; c < 4; ++c) b.outputs[0][c][l] = 1;
      b.discarded[l] = b.fragCoord[0][l] < 5 || b.fragCoord[1][l] > 12;
    }
  });
  f.state().pixelShader = shader.get();
  f.draw(Topology::TriangleStrip, fullQuad(f, 0.5f));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The complement of the shader's condition at pixel centres: column 4 (4.5) is discarded and
      // column 5 (5.5) kept; row 11 (11.5) is kept and row 12 (12.5) discarded.
      const bool kept = x + 0.5f >= 5 && y + 0.5f <= 12;
      EXPECT_EQ(f.texel(x, y)[0], kept ? 1.0f : 0.0f) << "pixel (" << x << ", " << y << ")";
      // A discarded pixel passes the Less test against 1.0, so its depth must not be written
      // before the shader's discard is known.
      EXPECT_EQ(storedDepth(depth, x, y), kept ? 0.5f : 1.0f) << "pixel (" << x << ", " << y << ")";
    }
  }
}

TEST(PipelineOutput, DepthOnlyDrawWithoutPixelShader) {
  DrawFixture f(8, 8);
  Image depth(TexelFormat::D24UnormS8Uint, 8, 8);
  gpu::clearDepthStencil(depth, 0, true, 1.0f, true, 0xAB);
  f.state().depthTarget.image = &depth;
  f.state().depth = gpu::DepthState{true, true, gpu::CompareFunc::Less};
  // With no pixel shader the depth test and write still run, while the colour target stays at 0.
  f.state().pixelShader = nullptr;
  f.draw(Topology::TriangleStrip, fullQuad(f, 0.25f));
  EXPECT_NEAR(storedDepth(depth, 2, 6), 0.25f, 1.0 / 0xFFFFFF);
  EXPECT_EQ(f.texel(2, 6)[0], 0.0f);
}

TEST(PipelineOutput, SeveralTargetsWithIndependentBlending) {
  DrawFixture f(8, 8);
  Image second(TexelFormat::RGBA8Unorm, 8, 8);
  const float grey[4] = {0.25f, 0.25f, 0.25f, 0.25f};
  const float dark[4] = {20 / 255.0f, 20 / 255.0f, 20 / 255.0f, 20 / 255.0f};
  gpu::clearRenderTarget(f.target(), 0, grey);
  gpu::clearRenderTarget(second, 0, dark);
  auto shader = std::make_unique<LambdaPixelShader>(std::vector<int>{}, [](PixelBatch& b) {
    for (int l = 0; l < kBatchLanes; ++l) {
      for (int c = 0; c < 4; ++c) {
        b.outputs[0][c][l] = 0.5f;
        b.outputs[1][c][l] = 0.4f;
      }
    }
  }, 2);
  f.state().pixelShader = shader.get();
  f.state().renderTargets[1].image = &second;
  // Lets target 1 use its own blend entry. If target 0 were additive as well, it would end at 0.25
  // + 0.5 = 0.75 instead of 0.5.
  f.state().blend.independentBlend = true;
  gpu::RenderTargetBlend& additive = f.state().blend.targets[1];
  additive.enable = true;
  additive.src = additive.dest = additive.srcAlpha = additive.destAlpha = One;
  f.draw(Topology::TriangleStrip, fullQuad(f));
  EXPECT_EQ(f.texel(4, 4)[0], 0.5f);                                 // target 0: replaced
  // Red byte of pixel (4, 4), at 4 bytes per texel; 0.4 * 255 = 102 is added to the cleared 20.
  EXPECT_EQ(second.data()[4 * second.rowPitch() + 4 * 4], 122);      // target 1: 20 + 102
}

TEST(PipelineClear, ConvertsTheValueThroughTheFormat) {
  Image unorm(TexelFormat::RGBA8Unorm, 5, 3, 2);
  const float value[4] = {0.5f, 0.2f, 1.5f, -1.0f};
  gpu::clearRenderTarget(unorm, 1, value);
  for (int y = 0; y < unorm.height(1); ++y) {
    for (int x = 0; x < unorm.width(1); ++x) {
      const uint8_t* t = unorm.data(1) + y * unorm.rowPitch(1) + x * 4;
      EXPECT_EQ(t[0], 128);
      EXPECT_EQ(t[1], 51);
      EXPECT_EQ(t[2], 255);
      EXPECT_EQ(t[3], 0);
    }
  }
  EXPECT_EQ(unorm.data(0)[0], 0) << "only the named level is cleared";

  Image floats(TexelFormat::RGBA32Float, 700, 600);  // big enough to clear in bands
  gpu::clearRenderTarget(floats, 0, value);
  // The last pixel, row 599 and column 699 with four floats each, shows whether the clear reaches
  // the end of the image. Float texels keep 1.5 and -1 unclamped.
  const float* last = reinterpret_cast<const float*>(floats.data() + 599 * floats.rowPitch()) + 699 * 4;
  EXPECT_EQ(last[2], 1.5f);
  EXPECT_EQ(last[3], -1.0f);
}

TEST(PipelineClear, DepthAndStencilSeparately) {
  Image depth(TexelFormat::D24UnormS8Uint, 4, 4);
  gpu::clearDepthStencil(depth, 0, true, 1.0f, true, 0x12);
  // The stencil flag is false, so 0x99 must be ignored and the earlier 0x12 survive.
  gpu::clearDepthStencil(depth, 0, true, 0.5f, false, 0x99);
  uint32_t v;
  std::memcpy(&v, depth.data() + depth.rowPitch() + 4, 4);
  EXPECT_EQ(v, 0x12000000u | 0x800000u);  // 0.5 * 0xFFFFFF rounds to 0x800000
  // The reverse: the depth flag is false, so the 0.0 must not replace the stored 0x800000.
  gpu::clearDepthStencil(depth, 0, false, 0.0f, true, 0x34);
  std::memcpy(&v, depth.data(), 4);
  EXPECT_EQ(v, 0x34000000u | 0x800000u);

  Image depth32(TexelFormat::D32Float, 4, 4);
  // D32Float has no stencil bits, so asking for a stencil clear as well must leave the depth value
  // intact.
  gpu::clearDepthStencil(depth32, 0, true, 0.75f, true, 0x34);
  float z;
  std::memcpy(&z, depth32.data() + 3 * depth32.rowPitch() + 12, 4);
  EXPECT_EQ(z, 0.75f);
}

}  // namespace
}  // namespace pipeline_test
