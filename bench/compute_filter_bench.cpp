// The CUDA path's iteration against a hand-written loop: 200 launches of
// kernel_writetosurface on 512 x 512 (bind t0, bind the surface, launch: the
// frame's own steps, compute/filter_steps.h) and 200 passes of the same math
// written directly over the same worker pool.  Prints the fastest of several trials of each, per 200 steps,
// and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compute/cuda_array_2d.h"
#include "compute/filter_steps.h"
#include "compute/texture_binding.h"
#include "cuda/runtime_state.h"
#include "gpu/core/texture_unit_fast.h"
#include "gpu/core/worker_pool.h"

namespace {

constexpr int kSize = 512;
constexpr int kSteps = 200;
constexpr int kDefaultTrials = 25;

double millisecondsOf(auto&& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The fastest trial: the machine may be shared, and other work only ever adds time.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// One filter step, hand-written: rows in tasks, the texture unit's inline fetch.
void handStep(const gpu::Image& source, gpu::Image& destination) {
  gpu::fast::LinearWrapLevel level = gpu::fast::makeLinearWrapLevel(source, 0);
  auto& pool = gpu::WorkerPool::instance();
  const int rowsPerTask = 8;
  pool.parallelFor(kSize / rowsPerTask, [&](int task) {
    for (int y = task * rowsPerTask; y < (task + 1) * rowsPerTask; ++y) {
      auto* out = reinterpret_cast<float*>(destination.data() + y * destination.rowPitch());
      float v = static_cast<float>(y) / static_cast<float>(kSize);
      for (int x = 0; x < kSize; ++x) {
        gpu::fast::Float4 c = gpu::fast::sampleLinearWrap(level, static_cast<float>(x) / kSize, v) * 0.9998f;
        __builtin_memcpy(out + 4 * x, &c, 16);
      }
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  int trials = kDefaultTrials;  // --trials N: fewer on a busy machine
  if (argc == 3 && std::string(argv[1]) == "--trials") trials = std::max(1, std::atoi(argv[2]));
  initTextureBindTables();
  CudaArray2D a, b;
  a.create(Vec2i(kSize, kSize));
  b.create(Vec2i(kSize, kSize));
  gpu::Image handA(gpu::TexelFormat::RGBA32Float, kSize, kSize), handB(gpu::TexelFormat::RGBA32Float, kSize, kSize);

  std::vector<double> kernelTimes, handTimes;
  for (int trial = 0; trial < trials; ++trial) {
    kernelTimes.push_back(millisecondsOf([&] { runFilterStepPairs(a, b, kSteps / 2, kSize, kSize); }));
    handTimes.push_back(millisecondsOf([&] {
      for (int i = 0; i < kSteps / 2; ++i) {
        handStep(handA, handB);
        handStep(handB, handA);
      }
    }));
  }
  double kernel = fastest(kernelTimes), hand = fastest(handTimes);
  std::printf("threads %d\n", gpu::WorkerPool::instance().threadCount());
  std::printf("kernel_writetosurface x %d on %dx%d: %.2f ms\n", kSteps, kSize, kSize, kernel);
  std::printf("hand-written loop     x %d on %dx%d: %.2f ms\n", kSteps, kSize, kSize, hand);
  std::printf("ratio kernel / hand: %.2f\n", kernel / hand);
  if (cudaGetLastError() != cudaSuccess) {
    std::printf("a launch failed\n");
    return 1;
  }
  a.release();
  b.release();
  return 0;
}
