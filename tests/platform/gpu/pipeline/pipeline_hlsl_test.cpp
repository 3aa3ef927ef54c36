// The pipeline with real shaders: HLSL compiled by the shader compiler and run
// by the SPIR-V executor, drawing the program's full-screen pass.  Each pixel
// must equal the texture unit's own sample at the coordinates the shader asks
// for, so the compiled code, the executor and the interpolation agree exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compile_hlsl.h"
#include "gpu/core/image.h"
#include "gpu/pipeline/pipeline.h"
#include "gpu/core/texture_unit.h"
#include "gpu/spirv/program_options.h"

namespace {

// One source holds every entry point, and compile() picks one by name. Registers t0, s0 and b0 are
// fed from slot 0 of the pixel textures, samplers and constant buffers that the tests bind, so
// renumbering a register here means changing the bindings too.
const char* const kSource = R"(
Texture2D t0 : register(t0);
SamplerState s0 : register(s0);

struct VertexIn
{
    float4 position : POSITION;
    float4 normal : NORMAL;
    float4 texCoord0 : TEXCOORD0;
    float4 texCoord1 : TEXCOORD1;
};

struct PixelIn
{
    float4 position : SV_Position;
    float4 texCoord : TEXCOORD0;
};

PixelIn VS(VertexIn v)
{
    PixelIn o;
    o.position = v.position;
    o.texCoord = v.texCoord0;
    return o;
}

float4 PS_Copy(PixelIn p) : SV_Target
{
    return t0.Sample(s0, p.texCoord.xy);
}

float4 PS_Corner(PixelIn p) : SV_Target
{
    float width, height;
    t0.GetDimensions(width, height);
    return t0.Sample(s0, (p.position.xy - 0.5) / float2(width, height)) * 0.5;
}

// Changes its own copy of the position: the next batch's must be as before.
float4 PS_Shifted(PixelIn p) : SV_Target
{
    float width, height;
    t0.GetDimensions(width, height);
    p.position.xy -= 0.5;
    return t0.Sample(s0, p.position.xy / float2(width, height)) * 0.5;
}

float4 PS_ScaledPerChannel(PixelIn p) : SV_Target
{
    return t0.Sample(s0, p.texCoord.xy) * float4(0.9998, -2.0, 0.5, 3.0e38);
}

cbuffer Scale : register(b0)
{
    float4 scale;
};

float4 PS_ScaledByConstantBuffer(PixelIn p) : SV_Target
{
    return t0.Sample(s0, p.texCoord.xy) * scale;
}

float4 PS_ScaledByCoordinate(PixelIn p) : SV_Target
{
    return t0.Sample(s0, p.texCoord.xy) * p.texCoord.x;
}

float4 PS_ScaledThenOffset(PixelIn p) : SV_Target
{
    return t0.Sample(s0, p.texCoord.xy) * 0.5 + 0.25;
}
)";

// Keeps the compiler's container beside the program built from its SPIR-V, because the tests still
// need the container's reflection to lay out the vertex attributes.
struct CompiledShader {
  d3dc::ShaderContainer container;
  std::unique_ptr<gpu::ShaderProgram> program;
};

// Failures are reported with EXPECT, since gtest's ASSERT macros cannot be used in a function that
// returns a value. The result may therefore hold a null program, and callers must check it before
// drawing.
CompiledShader compile(const std::string& entry, const std::string& target) {
  CompiledShader shader;
  std::string messages;
  EXPECT_TRUE(d3dc::compileHlsl(kSource, entry, target, shader.container, messages)) << messages;
  std::string error;
  shader.program = gpu::ShaderProgram::create(shader.container.spirv.data(), shader.container.spirv.size(), error);
  EXPECT_TRUE(shader.program) << entry << ": " << error;
  return shader;
}

// Mirrors VertexIn: four float4s of 16 bytes, so the members start at bytes 0, 16, 32 and 48 and
// the stride is 64. The attribute offsets computed in both tests depend on this order.
struct Vertex {
  float position[4], normal[4], texCoord0[4], texCoord1[4];
};

struct HlslCase {
  const char* entry;
  // The coordinates pixel (x, y) of a size x size target samples at, and the scale.
  float offset;  // u = (x + offset) / size
  float scale;
};

class PipelineHlsl : public testing::TestWithParam<HlslCase> {};

// Draws random texels through the compiled shaders, then repeats each pixel's lookup with a direct
// gpu::sample call and compares the results channel by channel.
TEST_P(PipelineHlsl, FullScreenPassMatchesTheTextureUnit) {
  const HlslCase& c = GetParam();
  CompiledShader vs = compile("VS", "vs_5_0");
  CompiledShader ps = compile(c.entry, "ps_5_0");
  ASSERT_TRUE(vs.program && ps.program);

  constexpr int kSize = 64;
  // Source and target share one size, so dividing by the texture's GetDimensions in the shader
  // gives the same coordinate as dividing by kSize in the check below.
  gpu::Image source(gpu::TexelFormat::RGBA32Float, kSize, kSize);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> dist(0, 1);
  float* texels = reinterpret_cast<float*>(source.data());
  for (int i = 0; i < kSize * kSize * 4; ++i) texels[i] = dist(rng);
  gpu::Image target(gpu::TexelFormat::RGBA32Float, kSize, kSize);
  gpu::SamplerDesc sampler;
  sampler.minFilter = sampler.magFilter = sampler.mipFilter = gpu::Filter::Linear;
  // Wrapping matters for the cases with offset 0: pixel 0 samples at u = 0, the border of the
  // texture, where linear filtering blends texel 63 with texel 0.
  sampler.addressU = sampler.addressV = sampler.addressW = gpu::AddressMode::Wrap;
  const gpu::ImageView view{&source, 0, 1};

  // One oversized triangle covers the whole clip square. Its coordinates follow u = (x + 1) / 2
  // and v = (1 - y) / 2, so the corner at x = 3 gets u = 2 and the one at y = 3 gets v = -1. With
  // w = 1 throughout, pixel x of 64 interpolates to u = (x + 0.5) / 64.
  const Vertex triangle[3] = {{{-1, -1, 0.5f, 1}, {}, {0, 1, 0, 0}, {}},
                              {{-1, 3, 0.5f, 1}, {}, {0, -1, 0, 0}, {}},
                              {{3, -1, 0.5f, 1}, {}, {2, 1, 0, 0}, {}}};
  auto state = std::make_unique<gpu::DrawState>();
  state->topology = gpu::Topology::TriangleStrip;
  state->streams[0] = gpu::VertexStream{reinterpret_cast<const uint8_t*>(triangle), sizeof triangle, sizeof(Vertex), 0};
  // The vertex format's elements, fed to the locations the compiler gave them.
  for (const d3dc::SignatureElement& input : vs.container.reflection.inputs) {
    // An input without a location has no slot to feed, so it gets no attribute.
    if (input.location < 0) continue;
    uint32_t offset = 0;
    if (input.semanticName == "NORMAL") offset = 16;
    // TEXCOORD0 lands at byte 32 and TEXCOORD1 at 48; POSITION keeps the default of 0.
    if (input.semanticName == "TEXCOORD") offset = 32 + 16 * input.semanticIndex;
    state->attributes[state->attributeCount++] =
        gpu::VertexAttribute{input.location, 0, offset, gpu::TexelFormat::RGBA32Float};
  }
  // The state holds plain pointers to the programs, images and sampler, so these locals have to
  // outlive the draw.
  state->vertexShader = vs.program.get();
  state->pixelShader = ps.program.get();
  state->pixelBindings.textures[0] = view;
  state->pixelBindings.samplers[0] = &sampler;
  state->renderTargets[0].image = &target;
  state->viewport = gpu::Viewport{0, 0, kSize, kSize, 0, 1};
  state->raster.cull = gpu::CullMode::None;
  state->depth.enable = false;
  gpu::draw(*state, 3, 0);

  int wrong = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      float expected[4];
      // For pixel 10, an offset of 0.5 gives u = 10.5 / 64 = 0.1640625, while an offset of 0 gives
      // 10 / 64 = 0.15625.
      gpu::sample(view, sampler, (x + c.offset) / kSize, (y + c.offset) / kSize, 0, expected);
      // The row pitch counts bytes, so it is added before the cast; x * 4 then steps in floats.
      const float* got = reinterpret_cast<const float*>(target.data() + y * target.rowPitch()) + x * 4;
      for (int ch = 0; ch < 4; ++ch) {
        // The short circuit increments the count just for mismatches, and only the first five are
        // printed, so a broken shader does not flood the log.
        if (std::abs(got[ch] - expected[ch] * c.scale) > 1e-6f && ++wrong <= 5) {
          ADD_FAILURE() << c.entry << " pixel (" << x << ", " << y << ") channel " << ch << ": " << got[ch]
                        << " instead of " << expected[ch] * c.scale;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// PS_Copy samples at the interpolated pixel centre, hence 0.5. The other two subtract 0.5 from
// SV_Position, which leaves the whole pixel number, and halve the sample.
INSTANTIATE_TEST_SUITE_P(Shaders, PipelineHlsl,
                         testing::Values(HlslCase{"PS_Copy", 0.5f, 1.0f}, HlslCase{"PS_Corner", 0.0f, 0.5f},
                                         HlslCase{"PS_Shifted", 0.0f, 0.5f}),
                         [](const testing::TestParamInfo<HlslCase>& info) { return std::string(info.param.entry); });

// A shader whose last op multiplies by numbers the same in every lane leaves
// the product to the output merger's float4 store on whole blocks; a draw
// made with that off must write the same bytes: full and partly covered
// blocks, float and unorm targets (which step aside), texels that are NaN,
// infinite or subnormal, and numbers from a constant buffer that change from
// one draw to the next.  Shaders scaling per lane, or doing more after
// the multiply, never leave it.
struct ScaledCase {
  const char* entry;
  // What scalesOutputInMerger must report for the program built with default options.
  bool leavesProduct;
};

class PipelineScaledOutput : public testing::TestWithParam<ScaledCase> {};

// Builds two programs from the same SPIR-V, differing in one option, and requires identical target
// bytes from them over every mix of triangle, format, size and scale.
TEST_P(PipelineScaledOutput, WritesWhatTheShadersOwnMultiplyWrites) {
  const ScaledCase& c = GetParam();
  CompiledShader vs = compile("VS", "vs_5_0");
  CompiledShader ps = compile(c.entry, "ps_5_0");
  ASSERT_TRUE(vs.program && ps.program);
  std::string error;
  gpu::spirv::ProgramOptions off;
  off.scaleOutputsInMerger = false;
  std::unique_ptr<gpu::ShaderProgram> unscaled =
      gpu::spirv::createProgram(ps.container.spirv.data(), ps.container.spirv.size(), error, off);
  ASSERT_TRUE(unscaled) << error;
  // Without these two checks the byte comparison could pass while both programs took the same
  // path.
  EXPECT_EQ(gpu::spirv::scalesOutputInMerger(*ps.program), c.leavesProduct);
  EXPECT_FALSE(gpu::spirv::scalesOutputInMerger(*unscaled));

  // Hides the shader text of the same name inside this test; compile() still reads the outer one.
  constexpr int kSource = 32;
  gpu::Image source(gpu::TexelFormat::RGBA32Float, kSource, kSource);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> dist(-2, 2);
  // The NaNs carry different payloads, so the bytes show which operand's NaN survived a multiply.
  // 1e-40f and -1e-45f are subnormal.
  const float edges[] = {std::nanf("1"), -std::nanf("2"), INFINITY, -INFINITY, 1e-40f, -1e-45f, 1e38f, 0.0f, -0.0f};
  float* texels = reinterpret_cast<float*>(source.data());
  // Every seventh float is an edge value: i = 3 takes edges[0], i = 10 takes edges[1], and i = 66
  // starts over. As 7 and 4 share no factor, the edge values move through all four channels.
  for (int i = 0; i < kSource * kSource * 4; ++i) texels[i] = i % 7 == 3 ? edges[(i / 7) % 9] : dist(rng);
  gpu::SamplerDesc sampler;
  sampler.minFilter = sampler.magFilter = sampler.mipFilter = gpu::Filter::Linear;
  sampler.addressU = sampler.addressV = sampler.addressW = gpu::AddressMode::Wrap;

  const Vertex triangle[3] = {{{-1, -1, 0.5f, 1}, {}, {0, 1, 0, 0}, {}},
                              {{-1, 3, 0.5f, 1}, {}, {0, -1, 0, 0}, {}},
                              {{3, -1, 0.5f, 1}, {}, {2, 1, 0, 0}, {}}};
  // A full-screen triangle, and one that covers blocks in part along its edge.
  const Vertex slanted[3] = {{{-1, -1, 0.5f, 1}, {}, {0, 1, 0, 0}, {}},
                             {{-0.9f, 1, 0.5f, 1}, {}, {0.05f, 0, 0, 0}, {}},
                             {{1, -0.8f, 0.5f, 1}, {}, {1, 0.9f, 0, 0}, {}}};
  // Read by PS_ScaledByConstantBuffer alone. The second row differs in every component, so a scale
  // kept from the previous draw would show up in the bytes.
  const float scales[2][4] = {{0.9998f, -2.0f, 0.5f, std::nanf("3")}, {3.0f, 0.25f, 1e-39f, -1.0f}};
  // Blocks are 8 x 8 pixels: 64 divides evenly, while 44 = 5 * 8 + 4 leaves blocks cut by the
  // target's right and bottom edges.
  for (const Vertex* vertices : {triangle, slanted})
    for (gpu::TexelFormat format : {gpu::TexelFormat::RGBA32Float, gpu::TexelFormat::BGRA8Unorm})
      for (int size : {64, 44})
        for (const float* scale : scales) {
        auto drawWith = [&](const gpu::ShaderProgram& pixelShader, gpu::Image& target) {
          auto state = std::make_unique<gpu::DrawState>();
          state->topology = gpu::Topology::TriangleStrip;
          // The size comes from the triangle array because vertices is just a pointer here; both
          // arrays hold three vertices, so it fits either.
          state->streams[0] =
              gpu::VertexStream{reinterpret_cast<const uint8_t*>(vertices), sizeof triangle, sizeof(Vertex), 0};
          for (const d3dc::SignatureElement& input : vs.container.reflection.inputs) {
            if (input.location < 0) continue;
            uint32_t offset = 0;
            if (input.semanticName == "NORMAL") offset = 16;
            if (input.semanticName == "TEXCOORD") offset = 32 + 16 * input.semanticIndex;
            state->attributes[state->attributeCount++] =
                gpu::VertexAttribute{input.location, 0, offset, gpu::TexelFormat::RGBA32Float};
          }
          state->vertexShader = vs.program.get();
          state->pixelShader = &pixelShader;
          state->pixelBindings.textures[0] = gpu::ImageView{&source, 0, 1};
          state->pixelBindings.samplers[0] = &sampler;
          state->pixelBindings.constantBuffers[0] = reinterpret_cast<const uint8_t*>(scale);
          state->pixelBindings.constantBufferSizes[0] = 4 * sizeof(float);
          state->renderTargets[0].image = &target;
          // Unlike the constant kSize in the other test, size is a run-time int, and braces reject
          // its implicit narrowing to float.
          state->viewport = gpu::Viewport{0, 0, float(size), float(size), 0, 1};
          state->raster.cull = gpu::CullMode::None;
          state->depth.enable = false;
          gpu::draw(*state, 3, 0);
        };
        gpu::Image got(format, size, size), want(format, size, size);
        drawWith(*ps.program, got);
        drawWith(*unscaled, want);
        // Comparing bytes tells 0 from -0 and one NaN from another, which float equality cannot.
        // It also covers pixels the slanted triangle leaves undrawn, so both images must start out
        // alike.
        EXPECT_EQ(std::memcmp(got.data(), want.data(), got.byteSize()), 0)
            << c.entry << " " << got.info().name << " " << size << " x " << size
            << (vertices == triangle ? ", full screen" : ", slanted") << ", scale " << scale[0];
        }
}

// PS_Copy has no multiply to hand over, so it is expected to stay with the ordinary store. The
// entry names double as test names, which gtest requires to be unique and free of punctuation
// other than underscores.
INSTANTIATE_TEST_SUITE_P(Shaders, PipelineScaledOutput,
                         testing::Values(ScaledCase{"PS_Corner", true}, ScaledCase{"PS_ScaledPerChannel", true},
                                         ScaledCase{"PS_ScaledByConstantBuffer", true},
                                         ScaledCase{"PS_ScaledByCoordinate", false},
                                         ScaledCase{"PS_ScaledThenOffset", false}, ScaledCase{"PS_Copy", false}),
                         [](const testing::TestParamInfo<ScaledCase>& info) { return std::string(info.param.entry); });

}  // namespace
