// Benchmarks of the gpu core: the worker pool's fork-join latency and the
// texture unit's batched path.  The sampling cases report items per second,
// one item being one output texel (4 floats).
#include <benchmark/benchmark.h>

#include <vector>

#include "gpu/core/texture_lanes.h"
#include "gpu/core/texture_unit.h"
#include "gpu/core/worker_pool.h"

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

gpu::SamplerDesc linearSampler(gpu::AddressMode mode) {
  gpu::SamplerDesc s;
  s.minFilter = s.magFilter = gpu::Filter::Linear;
  s.addressU = s.addressV = mode;
  return s;
}

void fillPattern(gpu::Image& image) {
  if (image.format() == gpu::TexelFormat::RGBA32Float) {
    for (size_t i = 0; i < image.byteSize() / 4; ++i) reinterpret_cast<float*>(image.data())[i] = (i % 17) * 0.1f;
  } else {
    for (size_t i = 0; i < image.byteSize(); ++i) image.data()[i] = static_cast<uint8_t>(i * 37);
  }
}

// Lane order inside a batch of 64 pixels (8 x 8): row-major, or 2 x 2 quads
// one after another (lane 4q + 2dy + dx for quad q of a 4 x 4 grid of quads).
enum class Order { RowMajor, Quads };

void lanePixel(Order order, int lane, int& dx, int& dy) {
  if (order == Order::RowMajor) {
    dx = lane % 8;
    dy = lane / 8;
  } else {
    int q = lane / 4;
    dx = (q % 4) * 2 + (lane & 1);
    dy = (q / 4) * 2 + ((lane >> 1) & 1);
  }
}

// Samples every pixel of a width x height target once, in 8 x 8 batches, at
// u = (x + offset) / uScale, v = (y + offset) / vScale.
void sampleTarget(benchmark::State& state, const gpu::Image& image, const gpu::SamplerDesc& s, int width, int height,
                  float offset, Order order) {
  gpu::ImageView view{&image, 0, 1};
  alignas(64) float u[gpu::kBatchLanes], v[gpu::kBatchLanes], out[4 * gpu::kBatchLanes];
  int dx[gpu::kBatchLanes], dy[gpu::kBatchLanes];
  for (int lane = 0; lane < gpu::kBatchLanes; ++lane) lanePixel(order, lane, dx[lane], dy[lane]);
  const float du = 1.0f / static_cast<float>(width), dv = 1.0f / static_cast<float>(height);
  for (auto _ : state) {
    for (int y0 = 0; y0 < height; y0 += 8)
      for (int x0 = 0; x0 < width; x0 += 8) {
        for (int lane = 0; lane < gpu::kBatchLanes; ++lane) {
          u[lane] = (static_cast<float>(x0 + dx[lane]) + offset) * du;
          v[lane] = (static_cast<float>(y0 + dy[lane]) + offset) * dv;
        }
        gpu::sampleBatch(view, s, gpu::kBatchLanes, u, v, nullptr, nullptr, out);
        benchmark::DoNotOptimize(out);
      }
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

// The filter pass's sampling: every texel of 512 x 512 at its corner (u = x / 512),
// where 8 neighbouring pixels of a row share one weight pair.
void BM_SampleBatchLinearWrap512(benchmark::State& state) {
  gpu::Image image(gpu::TexelFormat::RGBA32Float, 512, 512);
  fillPattern(image);
  sampleTarget(state, image, linearSampler(gpu::AddressMode::Wrap), 512, 512, 0.0f, Order::RowMajor);
}
BENCHMARK(BM_SampleBatchLinearWrap512);

// The same coordinates with the lanes in 2 x 2 quad order, as pixel batches come today.
void BM_SampleBatchLinearWrap512Quads(benchmark::State& state) {
  gpu::Image image(gpu::TexelFormat::RGBA32Float, 512, 512);
  fillPattern(image);
  sampleTarget(state, image, linearSampler(gpu::AddressMode::Wrap), 512, 512, 0.0f, Order::Quads);
}
BENCHMARK(BM_SampleBatchLinearWrap512Quads);

// The display pass: a 512 x 512 float4 picture stretched over 1280 x 720 at pixel
// centres with a clamping sampler; the weights differ from lane to lane.
void BM_SampleBatchLinearClampEnlarge(benchmark::State& state) {
  gpu::Image image(gpu::TexelFormat::RGBA32Float, 512, 512);
  fillPattern(image);
  sampleTarget(state, image, linearSampler(gpu::AddressMode::Clamp), 1280, 720, 0.5f, Order::RowMajor);
}
BENCHMARK(BM_SampleBatchLinearClampEnlarge);

// An 8-bit picture (the overlay's kind of texture) stretched the same way.
void BM_SampleBatchLinearClampRgba8(benchmark::State& state) {
  gpu::Image image(gpu::TexelFormat::RGBA8Unorm, 512, 512);
  fillPattern(image);
  sampleTarget(state, image, linearSampler(gpu::AddressMode::Clamp), 1280, 720, 0.5f, Order::RowMajor);
}
BENCHMARK(BM_SampleBatchLinearClampRgba8);

// The lane-group fetch alone, prepared once, over the rows of a 512 x 512 float4
// picture: range(0) 0 at texel corners (every group a span), 1 stretched to 1280
// wide (weights differ per lane); range(1) the instruction set (0 SSE2, 1 AVX2,
// 2 AVX-512).
void BM_LaneFetch(benchmark::State& state) {
  const auto isa = static_cast<gpu::LaneIsa>(state.range(1));
  if (!gpu::laneIsaSupported(isa)) {
    state.SkipWithError("instruction set not supported");
    return;
  }
  gpu::Image image(gpu::TexelFormat::RGBA32Float, 512, 512);
  fillPattern(image);
  const bool stretched = state.range(0) != 0;
  gpu::LaneFetch fetch(gpu::ImageView{&image, 0, 1},
                       linearSampler(stretched ? gpu::AddressMode::Clamp : gpu::AddressMode::Wrap), 0.0f, isa);
  const int width = stretched ? 1280 : 512;
  std::vector<float> u(width), v(512);
  for (int x = 0; x < width; ++x) u[x] = (static_cast<float>(x) + (stretched ? 0.5f : 0.0f)) / width;
  for (int y = 0; y < 512; ++y) v[y] = static_cast<float>(y) / 512.0f;
  alignas(64) float out[4 * gpu::kLaneGroup];
  alignas(64) float vs[gpu::kLaneGroup];
  for (auto _ : state) {
    for (int y = 0; y < 512; ++y) {
      for (float& value : vs) value = v[y];
      for (int x = 0; x < width; x += gpu::kLaneGroup) {
        fetch.fetch(&u[x], vs, 0xFFu, out, gpu::kLaneGroup);
        benchmark::DoNotOptimize(out);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * width * 512);
}
BENCHMARK(BM_LaneFetch)->ArgsProduct({{0, 1}, {0, 1, 2}});

// The same fetch as the batch entry makes it, 8 groups a call, over the 8 x 8
// pixel blocks of a 512 x 512 float4 picture in rows of 32 x 32 tiles (the
// filter pass's order, every group a span): the kernel without resolving the
// fetch; range(0) the instruction set (0 SSE2, 1 AVX2, 2 AVX-512).
void BM_LaneFetchBlocks(benchmark::State& state) {
  const auto isa = static_cast<gpu::LaneIsa>(state.range(0));
  if (!gpu::laneIsaSupported(isa)) {
    state.SkipWithError("instruction set not supported");
    return;
  }
  constexpr int kSize = 512, kTile = 32;
  gpu::Image image(gpu::TexelFormat::RGBA32Float, kSize, kSize);
  fillPattern(image);
  gpu::LaneFetch fetch(gpu::ImageView{&image, 0, 1}, linearSampler(gpu::AddressMode::Wrap), 0.0f, isa);
  alignas(64) float u[gpu::kBatchLanes], v[gpu::kBatchLanes], out[4 * gpu::kBatchLanes];
  const float scale = 1.0f / kSize;
  for (auto _ : state) {
    for (int ty = 0; ty < kSize; ty += kTile)
      for (int tx = 0; tx < kSize; tx += kTile)
        for (int y0 = ty; y0 < ty + kTile; y0 += 8)
          for (int x0 = tx; x0 < tx + kTile; x0 += 8) {
            for (int lane = 0; lane < gpu::kBatchLanes; ++lane) {
              u[lane] = static_cast<float>(x0 + lane % 8) * scale;
              v[lane] = static_cast<float>(y0 + lane / 8) * scale;
            }
            fetch.fetchGroups(u, v, ~0ull, gpu::kBatchLanes / gpu::kLaneGroup, out, gpu::kBatchLanes);
            benchmark::DoNotOptimize(out);
          }
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_LaneFetchBlocks)->Arg(0)->Arg(1)->Arg(2);

// The fetch as kernels' rows of threads make it, 8 groups a call along one row
// of a 512 x 512 float4 picture at texel corners (every group a span, the
// first of each row across the wrap seam): range(0) the instruction set (0
// SSE2, 1 AVX2, 2 AVX-512).
void BM_LaneFetchRuns(benchmark::State& state) {
  const auto isa = static_cast<gpu::LaneIsa>(state.range(0));
  if (!gpu::laneIsaSupported(isa)) {
    state.SkipWithError("instruction set not supported");
    return;
  }
  constexpr int kSize = 512;
  gpu::Image image(gpu::TexelFormat::RGBA32Float, kSize, kSize);
  fillPattern(image);
  gpu::LaneFetch fetch(gpu::ImageView{&image, 0, 1}, linearSampler(gpu::AddressMode::Wrap), 0.0f, isa);
  // The coordinates made beforehand: written just before each call they would
  // be read while still on their way to the cache, unlike a kernel's.
  constexpr int kCalls = kSize / gpu::kBatchLanes;
  struct Lanes {
    alignas(64) float x[gpu::kBatchLanes];
  };
  std::vector<Lanes> u(kCalls), v(kSize);
  const float scale = 1.0f / kSize;
  for (int lane = 0; lane < gpu::kBatchLanes; ++lane) {
    for (int call = 0; call < kCalls; ++call) u[call].x[lane] = static_cast<float>(call * gpu::kBatchLanes + lane) * scale;
    for (int y = 0; y < kSize; ++y) v[y].x[lane] = static_cast<float>(y) * scale;
  }
  alignas(64) float out[4 * gpu::kBatchLanes];
  for (auto _ : state) {
    for (int y = 0; y < kSize; ++y)
      for (int call = 0; call < kCalls; ++call) {
        fetch.fetchGroups(u[call].x, v[y].x, ~0ull, gpu::kBatchLanes / gpu::kLaneGroup, out, gpu::kBatchLanes);
        benchmark::DoNotOptimize(out);
      }
  }
  state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_LaneFetchRuns)->Arg(0)->Arg(1)->Arg(2);

// The display's enlarging fetches, 8 groups a call, a 512 x 512 float4 picture
// over 1280 x 720 (every group a row window): range(0) 0 as the copy kernel's
// rows of threads make them (runs along a row at u = x / 1280, wrapping), 1 as
// the display pass's batches (8 x 8 blocks at pixel centres, clamping).  The
// coordinates made beforehand, as in BM_LaneFetchRuns.
void BM_LaneFetchEnlarged(benchmark::State& state) {
  const bool blocks = state.range(0) != 0;
  constexpr int kWidth = 1280, kHeight = 720;
  gpu::Image image(gpu::TexelFormat::RGBA32Float, 512, 512);
  fillPattern(image);
  gpu::LaneFetch fetch(gpu::ImageView{&image, 0, 1},
                       linearSampler(blocks ? gpu::AddressMode::Clamp : gpu::AddressMode::Wrap), 0.0f);
  struct Lanes {
    alignas(64) float x[gpu::kBatchLanes];
  };
  // Runs: u per call along a row, v per row.  Blocks: u per block column, v per block row.
  const int rows = blocks ? kHeight / 8 : kHeight, calls = blocks ? kWidth / 8 : kWidth / gpu::kBatchLanes;
  std::vector<Lanes> u(calls), v(rows);
  const float offset = blocks ? 0.5f : 0.0f;
  for (int lane = 0; lane < gpu::kBatchLanes; ++lane) {
    for (int call = 0; call < calls; ++call) {
      const int x = blocks ? call * 8 + lane % 8 : call * gpu::kBatchLanes + lane;
      u[call].x[lane] = (static_cast<float>(x) + offset) / kWidth;
    }
    for (int row = 0; row < rows; ++row) {
      const int y = blocks ? row * 8 + lane / 8 : row;
      v[row].x[lane] = (static_cast<float>(y) + offset) / kHeight;
    }
  }
  alignas(64) float out[4 * gpu::kBatchLanes];
  for (auto _ : state) {
    for (int row = 0; row < rows; ++row)
      for (int call = 0; call < calls; ++call) {
        fetch.fetchGroups(u[call].x, v[row].x, ~0ull, gpu::kBatchLanes / gpu::kLaneGroup, out, gpu::kBatchLanes);
        benchmark::DoNotOptimize(out);
      }
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_LaneFetchEnlarged)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
