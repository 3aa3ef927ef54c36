// The program's hot path on the pixel-shader side: a full-screen triangle over
// a 512 x 512 four-float target whose pixel shader takes one bilinear sample
// at the interpolated texCoord (200 of these make a frame).  Measured against
// a hand-written loop doing the same work (the same bilinear sample at the same
// coordinates, on the same worker pool, over the same 32 x 32 tiles), so the
// ratio is the pipeline's overhead.  "ratio" is pipeline time / loop time.
// With the shader compiler and executor built, the same pass also runs the
// filter step compiled from HLSL.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gpu/core/image.h"
#include "gpu/pipeline/pipeline.h"
#include "gpu/core/texture_unit.h"
#include "gpu/core/worker_pool.h"

#if defined(QUENDLE_BENCH_HLSL)
#include "compile_hlsl.h"
#endif

namespace {

// Has to stay a power of two, because handWrittenPass wraps indices with & (kSize - 1), and a
// multiple of kTile, because the tile count comes from an integer division that would drop a
// partial tile at the right and bottom edges.
constexpr int kSize = 512;
constexpr int kTile = 32;
// Ties the stages together: the vertex attribute, the vertex shader's output and the pixel
// shaders' input all use this location, and it is also the slot index into the batches' inputs and
// outputs arrays. Changing it in one place alone would feed the pixel shaders another slot.
constexpr int kTexCoordLocation = 2;

using gpu::ShaderIoVariable;

// Hands attribute 0 on as the position and the texCoord attribute on unchanged, so the vertex
// stage adds next to nothing to the measured pass. The geometry queries return neutral values and
// the pixel and geometry entry points are empty, since this program only serves the vertex stage.
class PassThroughVertexShader final : public gpu::ShaderProgram {
 public:
  gpu::ShaderStage stage() const override { return gpu::ShaderStage::Vertex; }
  const std::vector<ShaderIoVariable>& inputs() const override { return inputs_; }
  const std::vector<ShaderIoVariable>& outputs() const override { return outputs_; }
  int maxVertices() const override { return 0; }
  gpu::GeometryPrimitive inputPrimitive() const override { return gpu::GeometryPrimitive::Point; }
  gpu::GeometryOutputTopology outputTopology() const override { return gpu::GeometryOutputTopology::PointList; }
  void runVertices(const gpu::ShaderBindings&, gpu::VertexBatch& batch) const override {
    // Batch data is laid out as [slot][component][vertex], so the component loop is outside and
    // the inner loop walks contiguous floats.
    for (int c = 0; c < 4; ++c) {
      for (int i = 0; i < batch.count; ++i) {
        batch.position[c][i] = batch.inputs[0][c][i];
        batch.outputs[kTexCoordLocation][c][i] = batch.inputs[kTexCoordLocation][c][i];
      }
    }
  }
  void runPixels(const gpu::ShaderBindings&, gpu::PixelBatch&) const override {}
  void runGeometry(const gpu::ShaderBindings&, const gpu::GeometryInput&, gpu::GeometrySink&) const override {}

 private:
  std::vector<ShaderIoVariable> inputs_{{"POSITION", 0, 4}, {"TEXCOORD", kTexCoordLocation, 4}};
  // The position goes to batch.position, not to a numbered output slot, hence location -1 together
  // with the Position built-in.
  std::vector<ShaderIoVariable> outputs_{{"SV_Position", -1, 4, gpu::BuiltIn::Position},
                                         {"TEXCOORD", kTexCoordLocation, 4}};
};

// return t0.Sample(s0, texCoord.xy);
class OneSamplePixelShader final : public gpu::ShaderProgram {
 public:
  gpu::ShaderStage stage() const override { return gpu::ShaderStage::Pixel; }
  const std::vector<ShaderIoVariable>& inputs() const override { return inputs_; }
  const std::vector<ShaderIoVariable>& outputs() const override { return outputs_; }
  int maxVertices() const override { return 0; }
  gpu::GeometryPrimitive inputPrimitive() const override { return gpu::GeometryPrimitive::Point; }
  gpu::GeometryOutputTopology outputTopology() const override { return gpu::GeometryOutputTopology::PointList; }
  void runVertices(const gpu::ShaderBindings&, gpu::VertexBatch&) const override {}
  void runPixels(const gpu::ShaderBindings& bindings, gpu::PixelBatch& batch) const override {
    // Samples the full batch of kBatchLanes in one call, whichever pixels the triangle covers. The
    // result is written as one block of 4 * kBatchLanes floats starting at the first component,
    // which relies on the four component arrays of outputs[0] lying directly behind one another.
    gpu::sampleBatch(bindings.textures[0], *bindings.samplers[0], gpu::kBatchLanes,
                     batch.inputs[kTexCoordLocation][0], batch.inputs[kTexCoordLocation][1], nullptr,
                     nullptr, &batch.outputs[0][0][0]);
  }
  void runGeometry(const gpu::ShaderBindings&, const gpu::GeometryInput&, gpu::GeometrySink&) const override {}

 private:
  std::vector<ShaderIoVariable> inputs_{{"TEXCOORD", kTexCoordLocation, 2}};
  std::vector<ShaderIoVariable> outputs_{{"SV_Target", 0, 4}};
};

// Writes the interpolated texCoord: the pipeline's own cost without sampling.
class TexCoordPixelShader final : public gpu::ShaderProgram {
 public:
  gpu::ShaderStage stage() const override { return gpu::ShaderStage::Pixel; }
  const std::vector<ShaderIoVariable>& inputs() const override { return inputs_; }
  const std::vector<ShaderIoVariable>& outputs() const override { return outputs_; }
  int maxVertices() const override { return 0; }
  gpu::GeometryPrimitive inputPrimitive() const override { return gpu::GeometryPrimitive::Point; }
  gpu::GeometryOutputTopology outputTopology() const override { return gpu::GeometryOutputTopology::PointList; }
  void runVertices(const gpu::ShaderBindings&, gpu::VertexBatch&) const override {}
  void runPixels(const gpu::ShaderBindings&, gpu::PixelBatch& batch) const override {
    // Copies all four component arrays at once. This works only while an input slot and an output
    // slot share the same layout, and while outputs[0] is a real array, so that sizeof gives the
    // size of the block and not of a pointer.
    std::memcpy(batch.outputs[0], batch.inputs[kTexCoordLocation], sizeof batch.outputs[0]);
  }
  void runGeometry(const gpu::ShaderBindings&, const gpu::GeometryInput&, gpu::GeometrySink&) const override {}

 private:
  // Four components here, against two in OneSamplePixelShader, because the whole texCoord is
  // copied to the target.
  std::vector<ShaderIoVariable> inputs_{{"TEXCOORD", kTexCoordLocation, 4}};
  std::vector<ShaderIoVariable> outputs_{{"SV_Target", 0, 4}};
};

// The layout is repeated by hand as byte offsets in the vertex attributes: position 0, normal 16,
// texCoord0 32, texCoord1 48, stride 64. Reordering or resizing a member means changing the
// offsets in PassSetup and in the text benchmark too.
struct Vertex {
  float position[4];
  float normal[4];
  float texCoord0[4];
  float texCoord1[4];
};

// Everything one pass needs: source and target, the full-screen triangle, the state.
struct PassSetup {
  // Source and target are separate images and no pass writes the source, so each iteration does
  // the same work on the same texels.
  gpu::Image source{gpu::TexelFormat::RGBA32Float, kSize, kSize};
  gpu::Image target{gpu::TexelFormat::RGBA32Float, kSize, kSize};
  gpu::SamplerDesc sampler;
  // One triangle reaching past the clip square on two sides covers the whole target without an
  // inner diagonal edge. The texCoords run just as far: u goes from 0 at x = -1 to 2 at x = 3, so
  // it is 1 at the right edge x = 1; v goes from 1 at y = -1 to -1 at y = 3, so it is 0 at y = 1.
  Vertex triangle[3] = {{{-1, -1, 0.5f, 1}, {}, {0, 1, 0, 0}, {}},
                        {{-1, 3, 0.5f, 1}, {}, {0, -1, 0, 0}, {}},
                        {{3, -1, 0.5f, 1}, {}, {2, 1, 0, 0}, {}}};
  PassThroughVertexShader vertexShader;
  OneSamplePixelShader pixelShader;
  TexCoordPixelShader texCoordShader;
  // Holds raw pointers to this object's own triangle, shaders, sampler and images, so a PassSetup
  // has to stay at the address where it was constructed.
  std::unique_ptr<gpu::DrawState> state = std::make_unique<gpu::DrawState>();

  PassSetup() {
    // The fixed seed gives the same source texels on each run, so results from separate runs can
    // be compared.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(0, 1);
    auto* texels = reinterpret_cast<float*>(source.data());
    // Fills the image as one run of 512 * 512 * 4 floats, which assumes that the source's rows
    // have no padding between them. handWrittenPass reads it under the same assumption.
    for (size_t i = 0; i < size_t(kSize) * kSize * 4; ++i) texels[i] = dist(rng);
    sampler.minFilter = sampler.magFilter = gpu::Filter::Linear;
    sampler.addressU = sampler.addressV = sampler.addressW = gpu::AddressMode::Wrap;

    gpu::DrawState& s = *state;
    // With three vertices a strip is exactly one triangle.
    s.topology = gpu::Topology::TriangleStrip;
    s.streams[0] = gpu::VertexStream{reinterpret_cast<const uint8_t*>(triangle), sizeof triangle, sizeof(Vertex), 0};
    s.attributes[0] = gpu::VertexAttribute{0, 0, 0, gpu::TexelFormat::RGBA32Float};
    // 32 is the byte offset of texCoord0 in Vertex, after two float4 members of 16 bytes each.
    s.attributes[1] = gpu::VertexAttribute{kTexCoordLocation, 0, 32, gpu::TexelFormat::RGBA32Float};
    s.attributeCount = 2;
    s.vertexShader = &vertexShader;
    s.pixelShader = &pixelShader;
    s.pixelBindings.textures[0] = gpu::ImageView{&source, 0, 1};
    s.pixelBindings.samplers[0] = &sampler;
    s.renderTargets[0].image = &target;
    s.viewport = gpu::Viewport{0, 0, kSize, kSize, 0, 1};
    // With culling off, the winding of the triangle does not matter.
    s.raster.cull = gpu::CullMode::None;
    s.depth.enable = false;
  }

  // Draws whatever the state holds at the moment. The benchmarks choose their variant by changing
  // the pixel shader, render target or viewport in the state before calling this.
  void drawPass() { gpu::draw(*state, 3, 0); }

  // The same work written directly: bilinear, wrap, 8-bit weights, per tile.
  void handWrittenPass() {
    const float* src = reinterpret_cast<const float*>(source.data());
    uint8_t* dst = target.data();
    const size_t pitch = target.rowPitch();
    const int tilesPerRow = kSize / kTile;
    // Each task owns one tile: of the 16 x 16 tiles, number 17 is column 1, row 1 and starts at
    // pixel (32, 32). Tiles do not overlap, so the tasks write to the shared target without locks.
    // The lambda captures locals by reference, so parallelFor must not return before the last tile
    // is done.
    gpu::WorkerPool::instance().parallelFor(tilesPerRow * tilesPerRow, [&](int tile) {
      const int x0 = (tile % tilesPerRow) * kTile, y0 = (tile / tilesPerRow) * kTile;
      for (int y = y0; y < y0 + kTile; ++y) {
        float* row = reinterpret_cast<float*>(dst + size_t(y) * pitch);
        const float v = (y + 0.5f) / kSize;
        // Goes from the pixel centre to a normalised coordinate and back to texel space, as a
        // sampler has to. At this size the trip is exact: y = 3 gives v = 3.5 / 512 and yb = 3, so
        // the weight is 0. The four texels are still read and blended, which keeps the work that
        // of a general bilinear sample.
        const float yb = v * kSize - 0.5f;
        const float fj = std::floor(yb);
        // Rounds the fraction to 8 bits: 0.3 * 256 = 76.8 becomes 77 / 256. A fraction just below
        // 1 can round up to 256, a weight of exactly 1, which puts everything on row j1; that
        // equals moving on to the next row with weight 0, so no carry into the index is needed.
        const float b = std::nearbyint((yb - fj) * 256) / 256;
        // Adding kSize before masking keeps the value non-negative for indices just below the
        // image: -1 becomes 511. The neighbour is masked again, so the one after 511 is 0.
        const int j0 = (int(fj) + kSize) & (kSize - 1), j1 = (j0 + 1) & (kSize - 1);
        for (int x = x0; x < x0 + kTile; ++x) {
          const float u = (x + 0.5f) / kSize;
          const float xb = u * kSize - 0.5f;
          const float fi = std::floor(xb);
          const float a = std::nearbyint((xb - fi) * 256) / 256;
          const int i0 = (int(fi) + kSize) & (kSize - 1), i1 = (i0 + 1) & (kSize - 1);
          // Source texels are addressed as (row * kSize + column) * 4 floats, while target rows
          // are found through rowPitch.
          const float* t00 = src + (size_t(j0) * kSize + i0) * 4;
          const float* t10 = src + (size_t(j0) * kSize + i1) * 4;
          const float* t01 = src + (size_t(j1) * kSize + i0) * 4;
          const float* t11 = src + (size_t(j1) * kSize + i1) * 4;
          for (int c = 0; c < 4; ++c) {
            row[x * 4 + c] = (1 - a) * (1 - b) * t00[c] + a * (1 - b) * t10[c] + (1 - a) * b * t01[c] +
                             a * b * t11[c];
          }
        }
      }
    });
  }
};

// Built on first use and then shared by the benchmarks that call it, so one that changes the state
// must put it back before returning, or those after it measure something else. The object is never
// deleted, so nothing is torn down at exit.
PassSetup& setup() {
  static PassSetup* instance = new PassSetup;
  return *instance;
}

void BM_FullScreenPass_Pipeline(benchmark::State& state) {
  PassSetup& s = setup();
  for (auto _ : state) {
    s.drawPass();
    benchmark::DoNotOptimize(s.target.data());
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
// Wall time is the basis because the work is spread over the pool's threads, which the calling
// thread's CPU time would not show.
BENCHMARK(BM_FullScreenPass_Pipeline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullScreenPass_HandWritten(benchmark::State& state) {
  PassSetup& s = setup();
  for (auto _ : state) {
    s.handWrittenPass();
    benchmark::DoNotOptimize(s.target.data());
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_FullScreenPass_HandWritten)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both, interleaved, so the ratio compares them under the same conditions.
void BM_FullScreenPass_Ratio(benchmark::State& state) {
  PassSetup& s = setup();
  using Clock = std::chrono::steady_clock;
  // The library's own time per iteration covers both passes together, so the two halves are timed
  // separately here and reported as counters.
  double pipelineSeconds = 0, handSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    s.drawPass();
    const auto t1 = Clock::now();
    s.handWrittenPass();
    const auto t2 = Clock::now();
    pipelineSeconds += std::chrono::duration<double>(t1 - t0).count();
    handSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = double(state.iterations());
  state.counters["pipeline_ms"] = pipelineSeconds / n * 1e3;
  state.counters["hand_ms"] = handSeconds / n * 1e3;
  // A ratio of the summed times, not a mean of per-iteration ratios, so a single odd iteration
  // weighs no more than its duration: 3 ms against 2 ms on average gives 1.5. Zero is reported if
  // the loop's time was too short to measure.
  state.counters["ratio"] = handSeconds > 0 ? pipelineSeconds / handSeconds : 0;
  state.counters["threads"] = gpu::WorkerPool::instance().threadCount();
}
BENCHMARK(BM_FullScreenPass_Ratio)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullScreenPass_NoSampling(benchmark::State& state) {
  PassSetup& s = setup();
  // Only the pixel shader differs from BM_FullScreenPass_Pipeline, so the difference between the
  // two times is roughly the cost of sampling.
  s.state->pixelShader = &s.texCoordShader;
  for (auto _ : state) {
    s.drawPass();
    benchmark::DoNotOptimize(s.target.data());
  }
  s.state->pixelShader = &s.pixelShader;
}
BENCHMARK(BM_FullScreenPass_NoSampling)->Unit(benchmark::kMillisecond)->UseRealTime();

// The display step: the result stretched over a 1280 x 720 8-bit back buffer
// (conversion through the format table).
void displayPass(benchmark::State& state, gpu::TexelFormat format, bool sampling = true) {
  PassSetup& s = setup();
  if (!sampling) s.state->pixelShader = &s.texCoordShader;
  gpu::Image backBuffer(format, 1280, 720);
  // The shared state now points at a local image. It has to be pointed back at s.target before
  // this function returns, since the image is destroyed then.
  s.state->renderTargets[0].image = &backBuffer;
  // The viewport is changed along with the target so that the triangle covers all 1280 x 720
  // pixels; the 512 x 512 source is thereby enlarged 2.5 times across and about 1.4 times down.
  s.state->viewport = gpu::Viewport{0, 0, 1280, 720, 0, 1};
  for (auto _ : state) {
    s.drawPass();
    benchmark::DoNotOptimize(backBuffer.data());
  }
  s.state->renderTargets[0].image = &s.target;
  s.state->viewport = gpu::Viewport{0, 0, kSize, kSize, 0, 1};
  s.state->pixelShader = &s.pixelShader;
}
void BM_DisplayPass_1280x720_BGRA8(benchmark::State& state) { displayPass(state, gpu::TexelFormat::BGRA8Unorm); }
BENCHMARK(BM_DisplayPass_1280x720_BGRA8)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_DisplayPass_1280x720_Float(benchmark::State& state) { displayPass(state, gpu::TexelFormat::RGBA32Float); }
BENCHMARK(BM_DisplayPass_1280x720_Float)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_DisplayPass_1280x720_Float_NoSampling(benchmark::State& state) {
  displayPass(state, gpu::TexelFormat::RGBA32Float, false);
}
BENCHMARK(BM_DisplayPass_1280x720_Float_NoSampling)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fixed cost of a draw: the same pass into an 8 x 8 target (a frame makes ~400 draws).
void BM_TinyDraw_Overhead(benchmark::State& state) {
  PassSetup& s = setup();
  // 64 pixels instead of 262144 leave little per-pixel work, so the time is mostly what a draw
  // costs regardless of its size.
  gpu::Image small(gpu::TexelFormat::RGBA32Float, 8, 8);
  s.state->renderTargets[0].image = &small;
  s.state->viewport = gpu::Viewport{0, 0, 8, 8, 0, 1};
  for (auto _ : state) {
    s.drawPass();
    benchmark::DoNotOptimize(small.data());
  }
  // Must come before the return, as small is destroyed there while the shared state lives on.
  s.state->renderTargets[0].image = &s.target;
  s.state->viewport = gpu::Viewport{0, 0, kSize, kSize, 0, 1};
}
BENCHMARK(BM_TinyDraw_Overhead)->Unit(benchmark::kMicrosecond)->UseRealTime();

#if defined(QUENDLE_BENCH_HLSL)
// The same pass with the effect's filter step compiled from HLSL and run by the
// SPIR-V executor (the program's real "TextureD" pixel shader).
const char* const kFilterSource = R"(
Texture2D t0 : register(t0);
SamplerState s0 : register(s0);
struct PixelIn
{
    float4 position : SV_Position;
    float4 texCoord : TEXCOORD0;
};
float4 PS_Filter(PixelIn p) : SV_Target
{
    float width, height;
    t0.GetDimensions(width, height);
    float2 corner = (p.position.xy - 0.5) / float2(width, height);
    return t0.Sample(s0, corner) * 0.9998;
}
float4 PS_Copy(PixelIn p) : SV_Target
{
    return t0.Sample(s0, p.texCoord.xy);
}
)";

// Returns null if the HLSL does not compile. The compiler's messages are not passed on, so callers
// must test the pointer and can report only that it failed.
std::unique_ptr<gpu::ShaderProgram> compilePixelShader(const char* entry) {
  d3dc::ShaderContainer container;
  std::string messages, error;
  if (!d3dc::compileHlsl(kFilterSource, entry, "ps_5_0", container, messages)) return nullptr;
  return gpu::ShaderProgram::create(container.spirv.data(), container.spirv.size(), error);
}

void runCompiled(benchmark::State& state, const char* entry) {
  PassSetup& s = setup();
  std::unique_ptr<gpu::ShaderProgram> shader = compilePixelShader(entry);
  // Leaves before the shared state has been touched, so this path has nothing to restore.
  if (!shader) {
    state.SkipWithError("the pixel shader did not compile");
    return;
  }
  s.state->pixelShader = shader.get();
  using Clock = std::chrono::steady_clock;
  double pipelineSeconds = 0, handSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    s.drawPass();
    const auto t1 = Clock::now();
    s.handWrittenPass();
    const auto t2 = Clock::now();
    pipelineSeconds += std::chrono::duration<double>(t1 - t0).count();
    handSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  // The compiled shader is owned by this function, so the state must let go of it before the
  // return destroys it.
  s.state->pixelShader = &s.pixelShader;
  const double n = double(state.iterations());
  state.counters["pipeline_ms"] = pipelineSeconds / n * 1e3;
  state.counters["hand_ms"] = handSeconds / n * 1e3;
  state.counters["ratio"] = handSeconds > 0 ? pipelineSeconds / handSeconds : 0;
}

// Besides the sample, PS_Filter asks for the texture's size, works out its coordinate from the
// pixel position and scales the result by 0.9998. The hand-written loop does none of these, so
// their cost is part of this ratio.
void BM_FullScreenPass_CompiledFilter_Ratio(benchmark::State& state) { runCompiled(state, "PS_Filter"); }
BENCHMARK(BM_FullScreenPass_CompiledFilter_Ratio)->Unit(benchmark::kMillisecond)->UseRealTime();

// The compiled filter pass alone, for profiles of the pipeline without the hand-written loop.
void BM_FullScreenPass_CompiledFilter_Pipeline(benchmark::State& state) {
  PassSetup& s = setup();
  std::unique_ptr<gpu::ShaderProgram> shader = compilePixelShader("PS_Filter");
  if (!shader) {
    state.SkipWithError("the pixel shader did not compile");
    return;
  }
  s.state->pixelShader = shader.get();
  for (auto _ : state) {
    s.drawPass();
    benchmark::DoNotOptimize(s.target.data());
  }
  s.state->pixelShader = &s.pixelShader;
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_FullScreenPass_CompiledFilter_Pipeline)->Unit(benchmark::kMillisecond)->UseRealTime();

// PS_Copy does the same as OneSamplePixelShader, one sample at the interpolated texCoord, so
// comparing this ratio with BM_FullScreenPass_Ratio shows what running compiled shader code adds.
void BM_FullScreenPass_CompiledCopy_Ratio(benchmark::State& state) { runCompiled(state, "PS_Copy"); }
BENCHMARK(BM_FullScreenPass_CompiledCopy_Ratio)->Unit(benchmark::kMillisecond)->UseRealTime();

// The text overlay's draw: 500 glyph points, each turned into a 10 x 20 quad
// by the geometry shader, alpha-blended over a 1280 x 720 back buffer.
const char* const kTextSource = R"(
Texture2D t0 : register(t0);
SamplerState s0 : register(s0);
float4 screendim;
struct VertexIn
{
    float4 position : POSITION;
    float4 normal : NORMAL;
    float4 texCoord0 : TEXCOORD0;
    float4 texCoord1 : TEXCOORD1;
};
struct GlyphPoint
{
    float4 position : SV_Position;
    float4 pen : TEXCOORD0;
    float4 range : TEXCOORD1;
};
struct GlyphPixel
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};
GlyphPoint VS_Text(VertexIn v)
{
    GlyphPoint o;
    o.position = float4(0, 0, 0.5, 1);
    o.pen = v.position;
    o.range = v.texCoord0;
    return o;
}
[maxvertexcount(4)]
void GS_Text(point GlyphPoint p[1], inout TriangleStream<GlyphPixel> stream)
{
    float2 cell = float2(10, 20);
    float2 toClip = 2.0 / screendim.xy;
    float2 pen = p[0].pen.xy;
    GlyphPixel v;
    v.position = float4(pen * toClip - 1, 0.5, 1);
    v.uv = float2(p[0].range.x, 1);
    stream.Append(v);
    v.position = float4((pen + float2(0, cell.y)) * toClip - 1, 0.5, 1);
    v.uv = float2(p[0].range.x, 0);
    stream.Append(v);
    v.position = float4((pen + float2(cell.x, 0)) * toClip - 1, 0.5, 1);
    v.uv = float2(p[0].range.y, 1);
    stream.Append(v);
    v.position = float4((pen + cell) * toClip - 1, 0.5, 1);
    v.uv = float2(p[0].range.y, 0);
    stream.Append(v);
    stream.RestartStrip();
}
float4 PS_Text(GlyphPixel p) : SV_Target
{
    return t0.Sample(s0, p.uv);
}
)";

void BM_TextOverlay_500Glyphs_Compiled(benchmark::State& state) {
  // The containers are passed in from outside because their reflection data is read after
  // compiling. The failure path names the unique_ptr type since both returns of the lambda must
  // deduce the same type, which nullptr would not.
  auto compile = [](const char* entry, const char* target, d3dc::ShaderContainer& container) {
    std::string messages, error;
    if (!d3dc::compileHlsl(kTextSource, entry, target, container, messages)) return std::unique_ptr<gpu::ShaderProgram>();
    return gpu::ShaderProgram::create(container.spirv.data(), container.spirv.size(), error);
  };
  d3dc::ShaderContainer vsCode, gsCode, psCode;
  auto vs = compile("VS_Text", "vs_5_0", vsCode);
  auto gs = compile("GS_Text", "gs_5_0", gsCode);
  auto ps = compile("PS_Text", "ps_5_0", psCode);
  if (!vs || !gs || !ps) {
    state.SkipWithError("the text shaders did not compile");
    return;
  }
  // Starts as one zeroed float4, so there is a constant buffer to bind even if the reflection
  // lists no screendim.
  std::vector<uint8_t> globals(16, 0);
  for (const d3dc::ConstantBuffer& buffer : gsCode.reflection.constantBuffers) {
    for (const d3dc::ConstantBufferMember& member : buffer.members) {
      if (member.name != "screendim") continue;
      // Large enough for both the whole buffer and the 16 bytes written at the member's offset, so
      // the copy below stays in bounds. Added bytes are zero.
      globals.resize(std::max<size_t>(buffer.size, member.offset + 16));
      const float size[4] = {1280, 720, 0, 0};
      std::memcpy(globals.data() + member.offset, size, sizeof size);
    }
  }
  // 95 glyph cells of 10 x 20 pixels side by side, matching the 1 / 95 steps of u below.
  gpu::Image font(gpu::TexelFormat::RGBA8Unorm, 950, 20);
  // 0x80 in each channel is an alpha of 128 / 255, about one half, so the blended pixels are
  // neither fully transparent nor fully opaque.
  std::memset(font.data(), 0x80, font.byteSize());
  gpu::Image backBuffer(gpu::TexelFormat::BGRA8Unorm, 1280, 720);
  gpu::SamplerDesc sampler;
  sampler.minFilter = sampler.magFilter = gpu::Filter::Linear;

  std::vector<Vertex> points(500);
  for (int i = 0; i < 500; ++i) {
    const float u0 = float(i % 95) / 95;
    // Rows of 100 glyphs, 10 pixels apart, going down from y = 700 in steps of 20; i / 100 is an
    // integer division on purpose. Glyph 234 sits at (340, 660) and uses cell 234 % 95 = 44.
    // VS_Text takes the pen from position and the cell's left and right u from texCoord0.
    points[i] = Vertex{{float(i % 100) * 10, 700 - float(i / 100) * 20, 0, 1}, {}, {u0, u0 + 1.0f / 95, 0, 0}, {}};
  }
  // A state of its own, so the shared one from setup() stays untouched and nothing needs
  // restoring.
  auto s = std::make_unique<gpu::DrawState>();
  s->topology = gpu::Topology::PointList;
  s->streams[0] = gpu::VertexStream{reinterpret_cast<const uint8_t*>(points.data()), points.size() * sizeof(Vertex),
                                    sizeof(Vertex), 0};
  for (const d3dc::SignatureElement& input : vsCode.reflection.inputs) {
    if (input.location < 0) continue;
    // Maps a semantic to its byte offset in Vertex: NORMAL 16, TEXCOORD0 32, TEXCOORD1 48, and 0
    // for the rest, meaning POSITION. Locations come from the reflection, and inputs without one
    // were skipped above.
    uint32_t offset = input.semanticName == "NORMAL" ? 16 : input.semanticName == "TEXCOORD" ? 32 + 16 * input.semanticIndex : 0;
    s->attributes[s->attributeCount++] = gpu::VertexAttribute{input.location, 0, offset, gpu::TexelFormat::RGBA32Float};
  }
  s->vertexShader = vs.get();
  s->geometryShader = gs.get();
  s->pixelShader = ps.get();
  // Bound to the geometry stage alone, as GS_Text is the only one of the three shaders that reads
  // screendim.
  s->geometryBindings.constantBuffers[0] = globals.data();
  s->geometryBindings.constantBufferSizes[0] = uint32_t(globals.size());
  s->pixelBindings.textures[0] = gpu::ImageView{&font, 0, 1};
  s->pixelBindings.samplers[0] = &sampler;
  s->renderTargets[0].image = &backBuffer;
  s->viewport = gpu::Viewport{0, 0, 1280, 720, 0, 1};
  s->raster.cull = gpu::CullMode::None;
  s->depth.enable = false;
  gpu::RenderTargetBlend& blend = s->blend.targets[0];
  blend.enable = true;
  blend.src = gpu::BlendFactor::SrcAlpha;
  blend.dest = gpu::BlendFactor::InvSrcAlpha;
  for (auto _ : state) {
    // One vertex per glyph; the geometry shader makes the quads, 500 * 200 = 100000 blended pixels
    // a draw. The back buffer is not cleared in between, so each draw blends over the one before.
    gpu::draw(*s, uint32_t(points.size()), 0);
    benchmark::DoNotOptimize(backBuffer.data());
  }
}
BENCHMARK(BM_TextOverlay_500Glyphs_Compiled)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// A frame's worth of passes (200), the figure the frame rate depends on.
void BM_FrameOf200Passes_Pipeline(benchmark::State& state) {
  PassSetup& s = setup();
  for (auto _ : state) {
    // Each pass reads the same source and writes the same target; the result is not fed back as
    // the next pass's input.
    for (int i = 0; i < 200; ++i) s.drawPass();
    benchmark::DoNotOptimize(s.target.data());
  }
}
BENCHMARK(BM_FrameOf200Passes_Pipeline)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
