// The SPIR-V executor on the program's hot shader: the filter step's pixel
// shader (one bilinear sample with wrapping, times 0.9998) over a 512 x 512
// four-float target, as 4096 batches of 64 lanes on the worker pool.  Measured
// against a hand-written loop of the same math on the same threads (the same
// batched sample at the same coordinates, then the multiply), both writing the
// result to a target image.  "ratio" is executor time / loop time.
// OneBatchPaths runs one batch on one thread through each of the executor's
// paths in turn (every op on every lane; uniform ops once per batch; with the
// AVX2 build of the element-wise ops) beside the hand-written batch, and
// reports each one's nanoseconds per texel beyond the hand-written batch.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "compile_hlsl.h"
#include "gpu/core/image.h"
#include "gpu/spirv/program_options.h"
#include "gpu/spirv/shader_program.h"
#include "gpu/core/texture_unit.h"
#include "gpu/core/worker_pool.h"

namespace {

constexpr int kSize = 512;
constexpr int kBatchWidth = gpu::kBlockWidth;  // a pixel batch's 8 x 8 block (gpu/core/lanes.h)
constexpr int kBatchHeight = gpu::kBatchLanes / gpu::kBlockWidth;
// 512 / 8 = 64 batches across and 64 rows of them make the 4096 batches. kSize has to stay a
// multiple of both batch sides, or the texels left over would never be drawn.
constexpr int kBatchesPerRow = kSize / kBatchWidth;
constexpr int kBatchRows = kSize / kBatchHeight;  // one pool task per row of batches

// The position arrives at the pixel's centre, so taking 0.5 off puts the sample on the texel's
// corner. There a linear filter weighs four texels equally; for pixel 0 the wrapping brings in
// column 511 beside column 0.
const char* kFilterShader = R"(
Texture2D t0;
SamplerState LinearWrap;
struct PixelIn { float4 position : SV_Position; float4 texCoord : TEXCOORD0; };
float4 PS_Filter(PixelIn p) : SV_Target
{
    float width, height;
    t0.GetDimensions(width, height);
    float2 corner = (p.position.xy - 0.5) / float2(width, height);
    return t0.Sample(LinearWrap, corner) * 0.9998;
}
)";

using gpu::laneX;
using gpu::laneY;

// What all the benchmarks share: the images, the sampler and two programs built from the same
// SPIR-V. bindings holds the addresses of source and sampler, so a Setup must stay where it was
// built.
struct Setup {
  gpu::Image source{gpu::TexelFormat::RGBA32Float, kSize, kSize, 1};
  gpu::Image target{gpu::TexelFormat::RGBA32Float, kSize, kSize, 1};
  gpu::SamplerDesc sampler;
  gpu::ShaderBindings bindings;
  std::unique_ptr<gpu::ShaderProgram> program;
  std::unique_ptr<gpu::ShaderProgram> everyLane;  // without uniform ops

  Setup() {
    float* texels = reinterpret_cast<float*>(source.data());
    // Repeatable values from 0 to 0.999: i = 1 gives 0.919 and i = 2 gives 0.838. The product is
    // taken in 64 bits because it passes 8 billion at the last index.
    for (int i = 0; i < kSize * kSize * 4; ++i) texels[i] = float((uint64_t(i) * 7919u) % 1000u) / 1000.0f;
    sampler.minFilter = sampler.magFilter = sampler.mipFilter = gpu::Filter::Linear;
    sampler.addressU = sampler.addressV = gpu::AddressMode::Wrap;
    d3dc::ShaderContainer container;
    std::string messages, error;
    if (!d3dc::compileHlsl(kFilterShader, "PS_Filter", "ps_5_0", container, messages)) {
      // Leaves program null, which the benchmarks that run the executor test for before they
      // start.
      fprintf(stderr, "compile failed: %s\n", messages.c_str());
      return;
    }
    program = gpu::ShaderProgram::create(container.spirv.data(), container.spirv.size(), error);
    gpu::spirv::ProgramOptions options;
    // With hoisting off, an op whose result is the same for the whole batch is still worked out
    // for every lane. Comparing this program with the default one shows what hoisting saves.
    options.hoistUniformOps = false;
    everyLane = gpu::spirv::createProgram(container.spirv.data(), container.spirv.size(), error, options);
    if (!program || !everyLane) {
      fprintf(stderr, "executor rejected the shader: %s\n", error.c_str());
      return;
    }
    bindings.textures[0] = {&source, 0, 1};
    bindings.samplers[0] = &sampler;
  }
};

// Built by the first caller and kept until exit. The benchmarks call it ahead of their timed
// loops, so the shader's compilation is never part of a measurement.
Setup& setup() {
  static Setup s;
  return s;
}

// Writes one batch's component-major results into the target's rows.
void storeBatch(gpu::Image& target, int bx, int by, const float* out /* [4][kBatchLanes] */) {
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    int x = bx + laneX(l), y = by + laneY(l);
    float* t = reinterpret_cast<float*>(target.data() + y * target.rowPitch()) + 4 * x;
    // out holds all lanes of one component before the next: with 64 lanes, component 1 of lane 10
    // is out[74]. The image wants the four components of a texel side by side.
    for (int c = 0; c < 4; ++c) t[c] = out[c * gpu::kBatchLanes + l];
  }
}

// Each task fills the 8 target rows of its own row of batches, so no two tasks write the same
// texel and the target needs no lock.
void runExecutor(Setup& s) {
  gpu::WorkerPool::instance().parallelFor(kBatchRows, [&s](int row) {
    // One batch per worker thread, allocated on that thread's first task and reused afterwards,
    // which keeps the allocation out of nearly all the timed work.
    thread_local std::unique_ptr<gpu::PixelBatch> batch = std::make_unique<gpu::PixelBatch>();
    gpu::PixelBatch& b = *batch;
    b.count = gpu::kBatchLanes;
    b.laneMask = gpu::kAllLanes;
    std::memset(b.mask, 1, sizeof(b.mask));
    int by = row * kBatchHeight;
    for (int col = 0; col < kBatchesPerRow; ++col) {
      int bx = col * kBatchWidth;
      for (int l = 0; l < gpu::kBatchLanes; ++l) {
        // Pixel centres, as a rasteriser would supply them; the shader takes the 0.5 off again.
        b.fragCoord[0][l] = float(bx + laneX(l)) + 0.5f;
        b.fragCoord[1][l] = float(by + laneY(l)) + 0.5f;
        b.fragCoord[2][l] = 0.0f;
        b.fragCoord[3][l] = 1.0f;
      }
      s.program->runPixels(s.bindings, b);
      storeBatch(s.target, bx, by, &b.outputs[0][0][0]);
    }
  });
}

void runHandWritten(Setup& s) {
  gpu::WorkerPool::instance().parallelFor(kBatchRows, [&s](int row) {
    alignas(64) float u[gpu::kBatchLanes], v[gpu::kBatchLanes], out[4 * gpu::kBatchLanes];
    // 1 / 512 is exact in binary, so multiplying by it gives the very coordinates the shader gets
    // by dividing. With a size that is not a power of two the two could round differently.
    const float invW = 1.0f / kSize, invH = 1.0f / kSize;
    int by = row * kBatchHeight;
    for (int col = 0; col < kBatchesPerRow; ++col) {
      int bx = col * kBatchWidth;
      for (int l = 0; l < gpu::kBatchLanes; ++l) {
        u[l] = float(bx + laneX(l)) * invW;
        v[l] = float(by + laneY(l)) * invH;
      }
      gpu::sampleBatch(s.bindings.textures[0], s.sampler, gpu::kBatchLanes, u, v, nullptr, nullptr, out);
      for (int i = 0; i < 4 * gpu::kBatchLanes; ++i) out[i] *= 0.9998f;
      storeBatch(s.target, bx, by, out);
    }
  });
}

void BM_FilterShader_Executor(benchmark::State& state) {
  Setup& s = setup();
  if (!s.program) { state.SkipWithError("no program"); return; }
  for (auto _ : state) runExecutor(s);
  // An item is one texel, so the reported rate is texels per second.
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
// The work is spread over the pool's threads, so wall time is what counts; the calling thread's
// CPU time would miss the others' share.
BENCHMARK(BM_FilterShader_Executor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FilterShader_HandWritten(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) runHandWritten(s);
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_FilterShader_HandWritten)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both, interleaved, so the ratio compares them under the same conditions.
void BM_FilterShader_Ratio(benchmark::State& state) {
  Setup& s = setup();
  if (!s.program) { state.SkipWithError("no program"); return; }
  // The benchmark's own time covers both runs of an iteration, so each side is summed separately
  // and reported through the counters.
  double executorSeconds = 0, handSeconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    runExecutor(s);
    auto t1 = std::chrono::steady_clock::now();
    runHandWritten(s);
    auto t2 = std::chrono::steady_clock::now();
    executorSeconds += std::chrono::duration<double>(t1 - t0).count();
    handSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = double(state.iterations());
  state.counters["executor_ms"] = executorSeconds / n * 1e3;
  state.counters["hand_ms"] = handSeconds / n * 1e3;
  state.counters["ratio"] = handSeconds > 0 ? executorSeconds / handSeconds : 0;
  state.counters["threads"] = gpu::WorkerPool::instance().threadCount();
}
BENCHMARK(BM_FilterShader_Ratio)->Unit(benchmark::kMillisecond)->UseRealTime();

// One batch on one thread: the executor's fixed cost per batch beside the sample.
void BM_FilterShader_OneBatch(benchmark::State& state) {
  Setup& s = setup();
  if (!s.program) { state.SkipWithError("no program"); return; }
  auto batch = std::make_unique<gpu::PixelBatch>();
  batch->count = gpu::kBatchLanes;
  batch->laneMask = gpu::kAllLanes;
  std::memset(batch->mask, 1, sizeof(batch->mask));
  // A block clear of the edges: columns 100 to 107 sample texels 99 to 107, so no lane wraps.
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    batch->fragCoord[0][l] = float(100 + laneX(l)) + 0.5f;
    batch->fragCoord[1][l] = float(200 + laneY(l)) + 0.5f;
  }
  for (auto _ : state) {
    s.program->runPixels(s.bindings, *batch);
    benchmark::DoNotOptimize(batch->outputs[0][0][0]);
  }
  state.SetItemsProcessed(state.iterations() * gpu::kBatchLanes);
}
BENCHMARK(BM_FilterShader_OneBatch)->Unit(benchmark::kMicrosecond);

// The coordinates are worked out again in every iteration because the shader also derives them for
// each batch; moving them out of the loop would flatter this side.
void BM_FilterShader_OneBatchHandWritten(benchmark::State& state) {
  Setup& s = setup();
  alignas(64) float u[gpu::kBatchLanes], v[gpu::kBatchLanes], out[4 * gpu::kBatchLanes];
  for (auto _ : state) {
    for (int l = 0; l < gpu::kBatchLanes; ++l) {
      u[l] = float(100 + laneX(l)) / kSize;
      v[l] = float(200 + laneY(l)) / kSize;
    }
    gpu::sampleBatch(s.bindings.textures[0], s.sampler, gpu::kBatchLanes, u, v, nullptr, nullptr, out);
    for (int i = 0; i < 4 * gpu::kBatchLanes; ++i) out[i] *= 0.9998f;
    benchmark::DoNotOptimize(out[0]);
  }
  state.SetItemsProcessed(state.iterations() * gpu::kBatchLanes);
}
BENCHMARK(BM_FilterShader_OneBatchHandWritten)->Unit(benchmark::kMicrosecond);

void handWrittenBatch(Setup& s, float* out) {
  alignas(64) float u[gpu::kBatchLanes], v[gpu::kBatchLanes];
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    u[l] = float(100 + laneX(l)) / kSize;
    v[l] = float(200 + laneY(l)) / kSize;
  }
  gpu::sampleBatch(s.bindings.textures[0], s.sampler, gpu::kBatchLanes, u, v, nullptr, nullptr, out);
  for (int i = 0; i < 4 * gpu::kBatchLanes; ++i) out[i] *= 0.9998f;
}

void BM_FilterShader_OneBatchPaths(benchmark::State& state) {
  Setup& s = setup();
  if (!s.program) { state.SkipWithError("no program"); return; }
  const gpu::spirv::LaneIsa startIsa = gpu::spirv::laneIsaInUse();
  // The hand-written entry must stay first, since the report subtracts paths[0] from the others.
  struct Path {
    const char* name;
    const gpu::ShaderProgram* program;  // null: the hand-written batch
    gpu::spirv::LaneIsa isa;
    double seconds = 0;
  } paths[] = {
      {"hand", nullptr, gpu::spirv::LaneIsa::Baseline},
      {"every_lane_sse2", s.everyLane.get(), gpu::spirv::LaneIsa::Baseline},
      {"uniform_sse2", s.program.get(), gpu::spirv::LaneIsa::Baseline},
      {"uniform_avx2", s.program.get(), gpu::spirv::LaneIsa::Avx2},
      {"uniform_avx512", s.program.get(), gpu::spirv::LaneIsa::Avx512},
  };
  auto batch = std::make_unique<gpu::PixelBatch>();
  batch->count = gpu::kBatchLanes;
  std::memset(batch->mask, 1, sizeof(batch->mask));
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    batch->fragCoord[0][l] = float(100 + laneX(l)) + 0.5f;
    batch->fragCoord[1][l] = float(200 + laneY(l)) + 0.5f;
  }
  alignas(64) float out[4 * gpu::kBatchLanes];
  // Enough runs between two clock readings to make the cost of reading the clock negligible: 200 x
  // 64 = 12800 texels a path in each iteration.
  constexpr int kRuns = 200;
  for (auto _ : state) {
    for (Path& path : paths) {
      // A path whose instruction set is refused keeps seconds at 0, and the report leaves it out.
      if (path.program && !gpu::spirv::useLaneIsa(path.isa)) continue;  // no such build here
      auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < kRuns; ++i) {
        if (path.program) path.program->runPixels(s.bindings, *batch);
        else handWrittenBatch(s, out);
      }
      path.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      benchmark::DoNotOptimize(batch->outputs[0][0][0]);
      benchmark::DoNotOptimize(out[0]);
    }
  }
  // Puts back the instruction set found at the start, so that benchmarks run after this one are
  // not measured on the last path tried.
  gpu::spirv::useLaneIsa(startIsa);
  const double texels = double(state.iterations()) * kRuns * gpu::kBatchLanes;
  for (const Path& path : paths) {
    if (!path.seconds) continue;
    // The time beyond the hand-written batch, per texel: over 12800 texels, 256 us against 128 us
    // gives 10 ns. It turns negative when the executor is the faster one.
    if (path.program) state.counters[std::string(path.name) + "_extra_ns_per_texel"] = (path.seconds - paths[0].seconds) / texels * 1e9;
    else state.counters["hand_ns_per_texel"] = path.seconds / texels * 1e9;
  }
}
BENCHMARK(BM_FilterShader_OneBatchPaths)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
