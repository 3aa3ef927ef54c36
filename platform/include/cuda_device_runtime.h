// The device side of the runtime: what lets a .cu file compile as C++ for the
// software GPU.  Kernels are ordinary functions run once per thread; the thread,
// block and grid coordinates are per-OS-thread variables set by the block loop;
// tex2D goes through the software GPU's texture unit and surf2Dwrite writes the
// bound array's texels.
//
// Sections: qualifiers, references, coordinates, fetch and store (in
// detail/cuda_device_fetch_store.h, the one part that reaches into the platform
// layer's internals), block entries.
// The lane compiler sees the same source with its own coordinates and device
// functions instead (cuda_device_lanes_ir.h).
#pragma once

#include <cstddef>
#include <cstring>
#include <tuple>
#include <utility>

#include "cuda_lane_group.h"
#include "cuda_module_image.h"
#include "cuda_runtime_api.h"
#include "vector_types.h"

// ---- qualifiers --------------------------------------------------------------

#if defined(CUDA_LANE_COMPILER_IR)
#define __global__ __attribute__((annotate("cuda.kernel")))  // how the lane compiler finds the kernels
#else
#define __global__
#endif
#define __device__
#define __host__
#define __forceinline__ inline __attribute__((always_inline))

// ---- references --------------------------------------------------------------

template <class T>
struct cudaChannelTraits;
template <>
struct cudaChannelTraits<void> {
  static constexpr cudaChannelFormatDesc desc() { return {0, 0, 0, 0, cudaChannelFormatKindNone}; }
};
template <>
struct cudaChannelTraits<float> {
  static constexpr cudaChannelFormatDesc desc() { return {32, 0, 0, 0, cudaChannelFormatKindFloat}; }
  static float fromRgba(const float* c) { return c[0]; }
};
template <>
struct cudaChannelTraits<float2> {
  static constexpr cudaChannelFormatDesc desc() { return {32, 32, 0, 0, cudaChannelFormatKindFloat}; }
  static float2 fromRgba(const float* c) { return float2{c[0], c[1]}; }
};
template <>
struct cudaChannelTraits<float4> {
  static constexpr cudaChannelFormatDesc desc() { return {32, 32, 32, 32, cudaChannelFormatKindFloat}; }
  static float4 fromRgba(const float* c) { return float4{c[0], c[1], c[2], c[3]}; }
};
template <>
struct cudaChannelTraits<unsigned char> {
  static constexpr cudaChannelFormatDesc desc() { return {8, 0, 0, 0, cudaChannelFormatKindUnsigned}; }
};
template <>
struct cudaChannelTraits<uchar4> {
  static constexpr cudaChannelFormatDesc desc() { return {8, 8, 8, 8, cudaChannelFormatKindUnsigned}; }
};

template <class T>
constexpr cudaChannelFormatDesc cudaCreateChannelDesc() {
  return cudaChannelTraits<T>::desc();
}

// Constant-initialised, so a reference's defaults hold before any static
// initialiser (the module registration included) runs.
template <class T, int dim = 1, enum cudaTextureReadMode mode = cudaReadModeElementType>
struct texture : textureReference {
  constexpr texture(int norm = 0, enum cudaTextureFilterMode filter = cudaFilterModePoint,
                    enum cudaTextureAddressMode address = cudaAddressModeClamp)
      : textureReference{norm, filter, {address, address, address}, cudaChannelTraits<T>::desc(), 0, nullptr} {}
};

template <class T, int dim = 1>
struct surface : surfaceReference {
  constexpr surface() : surfaceReference{cudaChannelTraits<T>::desc(), nullptr} {}
};

#if defined(CUDA_LANE_COMPILER_IR)
// Compiled by the lane compiler (tools/kernel_lanes): the coordinates, tex2D and
// surf2Dwrite as the declarations it recognises; no block entries.
#include "cuda_device_lanes_ir.h"
#else

// ---- coordinates -------------------------------------------------------------

#define CUDA_DEVICE_COORDINATE extern __thread __attribute__((tls_model("initial-exec"))) uint3
CUDA_DEVICE_COORDINATE threadIdx;
CUDA_DEVICE_COORDINATE blockIdx;
CUDA_DEVICE_COORDINATE blockDim;
CUDA_DEVICE_COORDINATE gridDim;
#undef CUDA_DEVICE_COORDINATE
// Invalid surface accesses of the blocks this OS thread is running.
extern __thread __attribute__((tls_model("initial-exec"))) unsigned long long cudaThreadFaults;

// ---- fetch and store ---------------------------------------------------------
// tex2D and surf2Dwrite, inline over the runtime's records (detail header: why).

#define CUDA_DEVICE_RUNTIME_INCLUDES_DETAIL
#include "detail/cuda_device_fetch_store.h"
#undef CUDA_DEVICE_RUNTIME_INCLUDES_DETAIL

// ---- block entries -----------------------------------------------------------
// The entry a module image lists for a kernel: it reads the arguments from the
// parameter block once per block range, then runs every thread of every block
// in the range as a loop, x fastest, a row of threads across the range's blocks
// at a time (forEachBlockRow).  A module's host code instantiates these in
// the kernels' own translation unit, so each kernel is inlined into its loop.

namespace cuda::device {

template <class... Args>
struct ParameterLayout {
  static constexpr size_t alignUp(size_t offset, size_t alignment) { return (offset + alignment - 1) / alignment * alignment; }
  struct Offsets {
    size_t at[sizeof...(Args) + 1];
    size_t end;
  };
  static constexpr Offsets compute() {
    Offsets o{};
    size_t offset = 0, i = 0;
    ((offset = alignUp(offset, alignof(Args)), o.at[i++] = offset, offset += sizeof(Args)), ...);
    o.end = offset;
    return o;
  }
  static constexpr Offsets offsets = compute();
};

template <class T>
inline T readParameter(const unsigned char* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

// The threads of blocks [firstBlock, firstBlock + blockCount) as rows of a block:
// row(blockIdx, y, z) runs threads x = 0 .. blockDim.x - 1 of row (y, z).  The
// blocks of one grid row in the range are swept together, row y of each before
// row y + 1 of any, so a range of blocks reads and writes whole rows of the data
// one after the other (the order the caches and their prefetchers serve best)
// instead of one block's short rows at a time.  Without barriers or shared
// memory the threads are independent, so any order is a valid one, and a
// launch may run some of its blocks' rows of threads only (firstRow, rowCount).
// The range's blocks in grid rows: rows(firstX, endX, by, bz) for the blocks
// bx = firstX .. endX - 1 of grid row (by, bz).
template <class Rows>
__forceinline__ void forEachGridRowOfBlocks(const cudaBlockLaunch& launch, Rows&& rows) {
  const uint3 grid = launch.gridDim;
  const unsigned int end = launch.firstBlock + launch.blockCount;
  for (unsigned int b = launch.firstBlock; b < end;) {
    const unsigned int rowEnd = b - b % grid.x + grid.x;
    const unsigned int last = rowEnd < end ? rowEnd : end;
    const unsigned int firstX = b % grid.x, endX = firstX + (last - b);
    rows(firstX, endX, (b / grid.x) % grid.y, b / (grid.x * grid.y));
    b = last;
  }
}

// The launch's rows of threads within a block, in order: row(y, z) for each.
template <class Row>
__forceinline__ void forEachThreadRow(const cudaBlockLaunch& launch, Row&& row) {
  const uint3 block = launch.blockDim;
  const unsigned int rows = block.y * block.z;
  const unsigned int begin = launch.rowCount ? launch.firstRow : 0u;
  if (begin >= rows) return;
  const unsigned int end = launch.rowCount && launch.rowCount < rows - begin ? begin + launch.rowCount : rows;
  unsigned int y = begin % block.y, z = begin / block.y;
  for (unsigned int r = begin; r < end; ++r) {
    row(y, z);
    if (++y == block.y) y = 0, ++z;
  }
}

template <class Row>
__forceinline__ void forEachBlockRow(const cudaBlockLaunch& launch, Row&& row) {
  forEachGridRowOfBlocks(launch, [&](unsigned int firstX, unsigned int endX, unsigned int by, unsigned int bz) {
    forEachThreadRow(launch, [&](unsigned int y, unsigned int z) {
      for (unsigned int bx = firstX; bx < endX; ++bx) row(uint3{bx, by, bz}, y, z);
    });
  });
}

template <class F>
struct KernelSignature;
template <class... Args>
struct KernelSignature<void (*)(Args...)> {
  using Layout = ParameterLayout<std::decay_t<Args>...>;
  static constexpr size_t arity = sizeof...(Args);

  // The launch's parameter block as the kernel's arguments.
  template <size_t... I>
  __forceinline__ static std::tuple<std::decay_t<Args>...> readArguments(const cudaBlockLaunch& launch,
                                                                         std::index_sequence<I...>) {
    return {readParameter<std::decay_t<Args>>(launch.parameters + Layout::offsets.at[I])...};
  }

  // A lane group's record with the launch's dimensions; the runners fill in the rest.
  __forceinline__ static cudaLaneGroup laneGroupOf(const cudaBlockLaunch& launch) {
    cudaLaneGroup group{};
    group.gridDim = launch.gridDim;
    group.blockDim = launch.blockDim;
    return group;
  }

  // Flattened: when the module's host code is compiled with the kernels, the
  // kernel and its fetches are inlined into the thread loop.
  template <void (*Kernel)(Args...), size_t... I>
  __attribute__((flatten)) static void run(const cudaBlockLaunch& launch, std::index_sequence<I...>) {
    auto args = readArguments(launch, std::index_sequence<I...>{});
    gridDim = launch.gridDim;
    blockDim = launch.blockDim;
    cudaThreadFaults = 0;
    const unsigned int width = launch.blockDim.x;
    forEachBlockRow(launch, [&](uint3 block, unsigned int y, unsigned int z) {
      blockIdx = block;
      threadIdx.y = y;
      threadIdx.z = z;
      for (unsigned int x = 0; x < width; ++x) {
        threadIdx.x = x;
        Kernel(std::get<I>(args)...);
      }
    });
    if (cudaThreadFaults != 0) cuda::reportDeviceFault();
  }

  template <size_t... I>
  static void runLaneGroups(typename cudaLaneEntryOf<void (*)(Args...)>::type lanes, unsigned width,
                            const cudaBlockLaunch& launch, std::index_sequence<I...>) {
    auto args = readArguments(launch, std::index_sequence<I...>{});
    cudaThreadFaults = 0;
    cudaLaneGroup group = laneGroupOf(launch);
    const unsigned int blockWidth = launch.blockDim.x;
    forEachBlockRow(launch, [&](uint3 block, unsigned int y, unsigned int z) {
      group.blockIdx = block;
      for (unsigned int x = 0; x < blockWidth; x += width) {
        group.threadIdx = uint3{x, y, z};
        lanes(&group, std::get<I>(args)...);
      }
    });
    if (cudaThreadFaults != 0) cuda::reportDeviceFault();
  }

  // Groups whose lanes run on across the blocks of a grid row (blockDim.x a
  // power of two): row (y, z) of blocks firstX .. endX - 1 as one row of
  // threads, in the same order as forEachBlockRow.  Where a row's last group
  // would be one whole block of `narrowWidth` threads with the other lanes off
  // (an odd count of such blocks), that block runs as one group of `narrow`
  // (when given) instead: a wide group costs about the same whatever its lanes.
  template <size_t... I>
  static void runLaneGroupsAcrossBlocks(typename cudaLaneEntryOf<void (*)(Args...)>::type lanes, unsigned width,
                                        typename cudaLaneEntryOf<void (*)(Args...)>::type narrow,
                                        unsigned narrowWidth, const cudaBlockLaunch& launch,
                                        std::index_sequence<I...>) {
    auto args = readArguments(launch, std::index_sequence<I...>{});
    cudaThreadFaults = 0;
    cudaLaneGroup group = laneGroupOf(launch);
    const unsigned int blockWidth = launch.blockDim.x, shift = static_cast<unsigned int>(__builtin_ctz(blockWidth));
    const bool narrowTail = narrow && blockWidth == narrowWidth && width == 2 * narrowWidth;
    forEachGridRowOfBlocks(launch, [&](unsigned int firstX, unsigned int endX, unsigned int by, unsigned int bz) {
      const unsigned long long threads = static_cast<unsigned long long>(endX - firstX) << shift;
      const unsigned long long wide = narrowTail ? threads - threads % width : threads;
      forEachThreadRow(launch, [&](unsigned int y, unsigned int z) {
        for (unsigned long long i = 0; i < wide; i += width) {
          group.blockIdx = uint3{firstX + static_cast<unsigned int>(i >> shift), by, bz};
          group.threadIdx = uint3{static_cast<unsigned int>(i & (blockWidth - 1)), y, z};
          const unsigned long long left = threads - i;
          group.rowThreads = left < width ? static_cast<unsigned int>(left) : width;
          lanes(&group, std::get<I>(args)...);
        }
        if (wide < threads) {
          group.blockIdx = uint3{endX - 1, by, bz};
          group.threadIdx = uint3{0, y, z};
          group.rowThreads = narrowWidth;
          narrow(&group, std::get<I>(args)...);
        }
      });
    });
    if (cudaThreadFaults != 0) cuda::reportDeviceFault();
  }
};

}  // namespace cuda::device

template <auto Kernel>
void cudaRunKernelBlocks(const cudaBlockLaunch& launch) {
  using Signature = cuda::device::KernelSignature<decltype(Kernel)>;
  Signature::template run<Kernel>(launch, std::make_index_sequence<Signature::arity>{});
}

// The entry of a kernel the lane compiler has compiled: Lanes64Avx512,
// Lanes32Avx512 and Lanes32 .. Lanes4 point at its lane-group functions for 64
// and 32 lanes of AVX-512, and 32, 16, 8 and 4 lanes (null where it refused the
// kernel, and the AVX-512 ones in the 32-bit program).  Each row of a block runs
// as groups of consecutive threads, the last group's lanes past the block's
// width off; at 64 lanes a grid row's blocks of a width that is a power of two
// run as one row of threads (a row's odd last block of 32 as a group of 32),
// and other blocks (or a kernel refused at 64 lanes) run the 32 of AVX-512.  Without a function for the build the runtime chose,
// the kernel runs its scalar thread loop.
template <auto Kernel, auto* Lanes64Avx512, auto* Lanes32Avx512, auto* Lanes32, auto* Lanes16, auto* Lanes8,
          auto* Lanes4>
void cudaRunKernelLaneGroups(const cudaBlockLaunch& launch) {
  using Signature = cuda::device::KernelSignature<decltype(Kernel)>;
  unsigned width = cudaLaneGroupWidth();
  if (width == 64) {
    const unsigned blockWidth = launch.blockDim.x;
    if (*Lanes64Avx512 && blockWidth != 0 && (blockWidth & (blockWidth - 1)) == 0)
      return Signature::template runLaneGroupsAcrossBlocks(*Lanes64Avx512, 64, *Lanes32Avx512, 32, launch,
                                                            std::make_index_sequence<Signature::arity>{});
    width = 32;
  }
  const auto lanes = width == 32 ? (cudaLaneGroupsAvx512() ? *Lanes32Avx512 : *Lanes32)
                     : width == 16 ? *Lanes16
                     : width == 8  ? *Lanes8
                     : width == 4  ? *Lanes4
                                   : nullptr;
  if (!lanes) return Signature::template run<Kernel>(launch, std::make_index_sequence<Signature::arity>{});
  Signature::template runLaneGroups(lanes, width, launch, std::make_index_sequence<Signature::arity>{});
}

template <auto Kernel>
constexpr unsigned int cudaKernelParameterBytes() {
  return static_cast<unsigned int>(cuda::device::KernelSignature<decltype(Kernel)>::Layout::offsets.end);
}

#endif  // CUDA_LANE_COMPILER_IR
