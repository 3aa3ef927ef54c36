// Kernel launch: the configuration, the parameter block and the grid run on the
// software GPU's worker pool, a range of blocks per task.  Launches run to
// completion before cudaLaunch returns, which keeps the default stream in order.
#include <algorithm>
#include <cstring>
#include <mutex>

#include <cuda_device_runtime.h>
#include <cuda_runtime_api.h>

#include "gpu/core/flush_denormals.h"
#include "gpu/core/worker_pool.h"
#include "runtime_state.h"

// The coordinates the block loop sets and the kernels read.
__thread __attribute__((tls_model("initial-exec"))) uint3 threadIdx;
__thread __attribute__((tls_model("initial-exec"))) uint3 blockIdx;
__thread __attribute__((tls_model("initial-exec"))) uint3 blockDim;
__thread __attribute__((tls_model("initial-exec"))) uint3 gridDim;
__thread __attribute__((tls_model("initial-exec"))) unsigned long long cudaThreadFaults;

using cuda::setLastError;

namespace {

constexpr unsigned int kMaxThreadsPerBlock = 1024;
constexpr unsigned int kMaxBlockDim[3] = {1024, 1024, 64};
constexpr unsigned int kMaxGridDim = 65535;
// A grid with this many rows of threads per pool thread or more runs them as its
// tasks, one grid row of blocks at a time as the grain; fewer, and it runs blocks.
constexpr unsigned long long kRowTasksPerThread = 4;

bool validBlock(const dim3& b) {
  if (b.x == 0 || b.y == 0 || b.z == 0) return false;
  if (b.x > kMaxBlockDim[0] || b.y > kMaxBlockDim[1] || b.z > kMaxBlockDim[2]) return false;
  return static_cast<unsigned long long>(b.x) * b.y * b.z <= kMaxThreadsPerBlock;
}

bool validGrid(const dim3& g) {
  return g.x >= 1 && g.y >= 1 && g.z >= 1 && g.x <= kMaxGridDim && g.y <= kMaxGridDim && g.z <= kMaxGridDim;
}

struct GridRun {
  const cudaModuleKernel* kernel;
  cudaBlockLaunch launch;
  unsigned int rowsPerBlock;  // blockDim.y * blockDim.z
};

// Blocks [first, end) of the grid, in one run of the kernel's block loop.
void runBlocks(void* context, int first, int end) {
  const auto& run = *static_cast<const GridRun*>(context);
  cudaBlockLaunch launch = run.launch;
  launch.firstBlock = static_cast<unsigned int>(first);
  launch.blockCount = static_cast<unsigned int>(end - first);
  // Kernels flush denormals as shaders do: the filter's state decays into the
  // subnormal range, where the CPU's slow path would make a step ten times slower.
  gpu::FlushDenormals flush;
  run.kernel->run(launch);
}

// Rows of threads [first, end) of the grid, row r being row r % rowsPerBlock of
// every block of grid row r / rowsPerBlock: a partial grid row at each end, and
// the whole grid rows between in one run.
void runThreadRows(void* context, int first, int end) {
  const auto& run = *static_cast<const GridRun*>(context);
  const unsigned int rows = run.rowsPerBlock, across = run.launch.gridDim.x;
  gpu::FlushDenormals flush;
  for (unsigned int r = static_cast<unsigned int>(first), stop = static_cast<unsigned int>(end); r < stop;) {
    const unsigned int gridRow = r / rows, inBlock = r % rows;
    cudaBlockLaunch launch = run.launch;
    launch.firstBlock = gridRow * across;
    if (inBlock == 0 && stop - r >= rows) {
      const unsigned int whole = (stop - r) / rows;
      launch.blockCount = whole * across;
      r += whole * rows;
    } else {
      launch.blockCount = across;
      launch.firstRow = inBlock;
      launch.rowCount = std::min(rows - inBlock, stop - r);
      r += launch.rowCount;
    }
    run.kernel->run(launch);
  }
}

}  // namespace

extern "C" {

// Only the default stream exists, and kernels use no dynamic shared memory.
cudaError_t cudaConfigureCall(dim3 grid, dim3 block, size_t sharedMem, cudaStream_t stream) {
  if (stream != nullptr) return setLastError(cudaErrorInvalidResourceHandle);
  if (!validBlock(block) || !validGrid(grid) || sharedMem != 0) return setLastError(cudaErrorInvalidConfiguration);
  cuda::LaunchConfiguration& config = cuda::launchConfiguration();
  config.configured = true;
  config.grid = grid;
  config.block = block;
  config.parameterEnd = 0;
  return cudaSuccess;
}

cudaError_t cudaSetupArgument(const void* arg, size_t size, size_t offset) {
  cuda::LaunchConfiguration& config = cuda::launchConfiguration();
  if (!config.configured) return setLastError(cudaErrorMissingConfiguration);
  if (!arg || size == 0 || size > sizeof(config.parameters) || offset > sizeof(config.parameters) - size)
    return setLastError(cudaErrorInvalidValue);
  std::memcpy(config.parameters + offset, arg, size);
  if (offset + size > config.parameterEnd) config.parameterEnd = offset + size;
  return cudaSuccess;
}

cudaError_t cudaLaunch(const char* entry) {
  cuda::LaunchConfiguration& config = cuda::launchConfiguration();
  if (!config.configured) return setLastError(cudaErrorMissingConfiguration);
  config.configured = false;  // a configuration serves one launch
  const cudaModuleKernel* kernel = nullptr;
  {
    cuda::Runtime& rt = cuda::Runtime::get();
    std::lock_guard<std::mutex> lock(rt.mutex);
    auto it = entry ? rt.functions.find(entry) : rt.functions.end();
    if (it == rt.functions.end()) return setLastError(cudaErrorInvalidDeviceFunction);
    kernel = it->second.kernel;
  }
  // The arguments placed must be exactly the kernel's parameter block.
  if (config.parameterEnd != kernel->parameterBytes) return setLastError(cudaErrorInvalidValue);

  auto& pool = gpu::WorkerPool::instance();
  GridRun run;
  run.kernel = kernel;
  run.launch = cudaBlockLaunch{config.parameters, uint3{config.grid.x, config.grid.y, config.grid.z},
                               uint3{config.block.x, config.block.y, config.block.z}, 0, 0, 0, 0};
  run.rowsPerBlock = config.block.y * config.block.z;
  unsigned long long total = static_cast<unsigned long long>(config.grid.x) * config.grid.y * config.grid.z;
  if (total > 0x7FFFFFFFull) return setLastError(cudaErrorInvalidConfiguration);
  const unsigned long long threadRows = total / config.grid.x * run.rowsPerBlock;

  std::atomic<bool>& fault = cuda::deviceFaultFlag();
  fault.store(false, std::memory_order_relaxed);
  if (threadRows >= kRowTasksPerThread * static_cast<unsigned long long>(pool.threadCount()) &&
      threadRows <= 0x7FFFFFFFull) {
    // Rows of threads across the grid's whole width are the tasks, so that each
    // thread's band is a run of whole rows of the data: split at blocks, a band
    // would end inside a grid row, and two threads would share every row of the
    // data there (its pages, the lines the prefetchers bring in), passing lines
    // to and fro on every launch.
    pool.runRanges(static_cast<int>(threadRows), static_cast<int>(run.rowsPerBlock), runThreadRows, &run);
  } else {
    // Every block is a task, so that at the end of a launch idle threads can take
    // single blocks off a slow one; a thread's own band still runs a grid row of
    // blocks at a time, which its block loop sweeps row of data by row of data.
    pool.runRanges(static_cast<int>(total), static_cast<int>(config.grid.x), runBlocks, &run);
  }
  if (fault.load(std::memory_order_relaxed)) return setLastError(cudaErrorLaunchFailure);
  return cudaSuccess;
}

cudaError_t cudaDeviceSynchronize(void) { return cudaSuccess; }  // every launch has completed already

}  // extern "C"
