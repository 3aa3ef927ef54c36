// Benchmarks of the bulk row copies and fills (gpu/core/row_copy.h) at the display's
// sizes and around the thresholds, beside one thread copying row by row.
//
//   Arguments: bytes per row, rows; the stores (0 cached, 1 streaming).
//   1280 x 4 bytes x 720 rows is the back buffer, 1280 x 16 x 720 the display copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gpu/core/row_copy.h"
#include "gpu/core/worker_pool.h"

namespace {

// Destination rows start 1 KiB past the source's offsets modulo 4 KiB, as two
// separate allocations would, so loads do not falsely wait on earlier stores.
struct Blocks {
  explicit Blocks(size_t rowBytes, size_t rows)
      : pitch(rowBytes + 256), src(pitch * rows + 4096, 7), dst(pitch * rows + 4096) {
    srcRows = src.data() + (4096 - reinterpret_cast<uintptr_t>(src.data()) % 4096);
    dstRows = dst.data() + (5120 - reinterpret_cast<uintptr_t>(dst.data()) % 4096) % 4096;
  }
  size_t pitch;
  std::vector<uint8_t> src, dst;
  uint8_t* srcRows;
  uint8_t* dstRows;
};

gpu::Stores storesOf(const benchmark::State& state) {
  return state.range(2) ? gpu::Stores::Streaming : gpu::Stores::Cached;
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * state.range(0) * state.range(1));
  state.counters["threads"] = gpu::WorkerPool::instance().threadCount();
}

// The one-thread loop the copies replace.
void BM_RowByRowMemcpy(benchmark::State& state) {
  Blocks b(size_t(state.range(0)), size_t(state.range(1)));
  for (auto _ : state) {
    for (int64_t y = 0; y < state.range(1); ++y)
      std::memcpy(b.dstRows + y * b.pitch, b.srcRows + y * b.pitch, size_t(state.range(0)));
    benchmark::ClobberMemory();
  }
  report(state);
}

void BM_CopyRows(benchmark::State& state) {
  Blocks b(size_t(state.range(0)), size_t(state.range(1)));
  for (auto _ : state) {
    gpu::copyRows(b.dstRows, b.pitch, b.srcRows, b.pitch, size_t(state.range(0)), size_t(state.range(1)),
                  storesOf(state));
    benchmark::ClobberMemory();
  }
  report(state);
}

void BM_CopyRowsSwappingRedBlue(benchmark::State& state) {
  Blocks b(size_t(state.range(0)), size_t(state.range(1)));
  for (auto _ : state) {
    gpu::copyRowsSwappingRedBlue(b.dstRows, b.pitch, b.srcRows, b.pitch, size_t(state.range(0)) / 4,
                                 size_t(state.range(1)), storesOf(state));
    benchmark::ClobberMemory();
  }
  report(state);
}

void BM_FillRows4(benchmark::State& state) {
  Blocks b(size_t(state.range(0)), size_t(state.range(1)));
  const uint8_t texel[4] = {255, 255, 255, 255};
  for (auto _ : state) {
    gpu::fillRows(b.dstRows, b.pitch, size_t(state.range(0)) / 4, size_t(state.range(1)), texel, 4,
                  storesOf(state));
    benchmark::ClobberMemory();
  }
  report(state);
}

// Blocks around the thresholds (64 KiB to 1 MiB) and the display's two blocks.
void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t stores : {0, 1}) {
    for (int64_t rows : {16, 32, 64, 128, 256, 512, 1024}) b->Args({4096, rows, stores});
    b->Args({1280 * 4, 720, stores});
    b->Args({1280 * 16, 720, stores});
    b->Args({1280 * 16, 2880, stores});
  }
  b->UseRealTime();
}

void cachedSizes(benchmark::internal::Benchmark* b) {
  for (int64_t rows : {16, 32, 64, 128, 256, 512, 1024}) b->Args({4096, rows, 0});
  b->Args({1280 * 4, 720, 0});
  b->Args({1280 * 16, 720, 0});
  b->Args({1280 * 16, 2880, 0});
  b->UseRealTime();
}

BENCHMARK(BM_RowByRowMemcpy)->Apply(cachedSizes);
BENCHMARK(BM_CopyRows)->Apply(sizes);
BENCHMARK(BM_CopyRowsSwappingRedBlue)->Apply(sizes);
BENCHMARK(BM_FillRows4)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
