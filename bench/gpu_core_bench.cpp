// Benchmarks of the gpu core: the worker pool's fork-join latency and the
// texture unit's batched bilinear path on the hot case (RGBA32Float, wrap, level 0).
#include <benchmark/benchmark.h>

#include <vector>

#include "gpu/texture_unit.h"
#include "gpu/worker_pool.h"

namespace {

void noTask(void*, int) {}

// One fork-join with one empty task per thread (range 1) or four (range 4).
void BM_ForkJoinEmpty(benchmark::State& state) {
  auto& pool = gpu::WorkerPool::instance();
  int tasks = pool.threadCount() * static_cast<int>(state.range(0));
  for (auto _ : state) pool.run(tasks, noTask, nullptr);
  state.counters["threads"] = pool.threadCount();
}
BENCHMARK(BM_ForkJoinEmpty)->Arg(1)->Arg(4)->UseRealTime();

// The filter pass's sampling: every texel of 512 x 512 at its corner, one batch per row strip.
void BM_SampleBatchLinearWrap512(benchmark::State& state) {
  gpu::Image image(gpu::TexelFormat::RGBA32Float, 512, 512);
  for (size_t i = 0; i < image.byteSize() / 4; ++i) reinterpret_cast<float*>(image.data())[i] = (i % 17) * 0.1f;
  gpu::ImageView view{&image, 0, 1};
  gpu::SamplerDesc s;
  s.minFilter = s.magFilter = gpu::Filter::Linear;
  s.addressU = s.addressV = gpu::AddressMode::Wrap;
  float u[gpu::kBatchLanes], v[gpu::kBatchLanes], out[4 * gpu::kBatchLanes];
  for (auto _ : state) {
    for (int y = 0; y < 512; ++y)
      for (int x0 = 0; x0 < 512; x0 += gpu::kBatchLanes) {
        for (int lane = 0; lane < gpu::kBatchLanes; ++lane) {
          u[lane] = static_cast<float>(x0 + lane) / 512.0f;
          v[lane] = static_cast<float>(y) / 512.0f;
        }
        gpu::sampleBatch(view, s, gpu::kBatchLanes, u, v, nullptr, nullptr, out);
        benchmark::DoNotOptimize(out);
      }
  }
  state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_SampleBatchLinearWrap512);

}  // namespace

BENCHMARK_MAIN();
