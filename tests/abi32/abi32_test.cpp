// The 32-bit program's kernel interface.  Pointers and sizes are 4 bytes, so the
// texture2d kernels' parameter blocks are packed at 4-byte offsets (kernel_copy:
// surface 0, width 4, height 8, pitch 12, 16 bytes; kernel_writetosurface: width
// 0, height 4), and the mangled names the module registers spell size_t "j".
// Both sides are checked: the block the program's launches place, and the block
// the kernels' entries read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "compute/cuda_array_2d.h"
#include "compute/kernel_launch.h"
#include "compute/kernels/texture2d.h"
#include "compute/texture_binding.h"
#include "cuda/runtime_counts.h"
#include "cuda/runtime_state.h"

namespace {

constexpr float kSourceValue = 0.5f;
constexpr uint8_t kUntouched = 0x7F;

uint32_t wordAt(const unsigned char* block, size_t offset) {
  uint32_t word;
  std::memcpy(&word, block + offset, sizeof word);
  return word;
}

uint32_t addressOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// An 8 x 8 source of one value bound to t0, an 8 x 8 destination on
// output_surface, and pitched memory filled with kUntouched for kernel_copy.
struct Abi32 : ::testing::Test {
  static constexpr int kSide = 8;
  CudaArray2D source, destination;
  void* memory = nullptr;
  size_t pitch = 0;

  void SetUp() override {
    initTextureBindTables();
    cudaGetLastError();
    source.create(Vec2i(kSide, kSide));
    destination.create(Vec2i(kSide, kSide));
    std::vector<float> texels(kSide * kSide * 4, kSourceValue);
    ASSERT_EQ(cudaMemcpy2DToArray(source.array, 0, 0, texels.data(), kSide * 16, kSide * 16, kSide,
                                  cudaMemcpyHostToDevice),
              cudaSuccess);
    std::vector<float> zeros(kSide * kSide * 4, 0.0f);
    ASSERT_EQ(cudaMemcpy2DToArray(destination.array, 0, 0, zeros.data(), kSide * 16, kSide * 16, kSide,
                                  cudaMemcpyHostToDevice),
              cudaSuccess);
    ASSERT_EQ(bindTextureToArray(0, source.array, source.descriptor), cudaSuccess);
    ASSERT_EQ(bindOutputSurface(destination.array), cudaSuccess);
    ASSERT_EQ(cudaMallocPitch(&memory, &pitch, kSide * 16, kSide), cudaSuccess);
    std::memset(memory, kUntouched, pitch * kSide);
  }
  void TearDown() override {
    cudaFree(memory);
    source.release();
    destination.release();
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  }

  // kernel_copy's output: width x height texels of the source value at the
  // pitch, every other byte of the memory untouched.
  void expectCopied(int width, int height) {
    const auto* bytes = static_cast<const uint8_t*>(memory);
    for (int y = 0; y < kSide; ++y)
      for (size_t i = 0; i < pitch; i += 4) {
        const bool written = y < height && i < size_t(width) * 16;
        float value;
        std::memcpy(&value, bytes + y * pitch + i, 4);
        if (written)
          ASSERT_EQ(value, kSourceValue) << "row " << y << " byte " << i;
        else
          ASSERT_EQ(wordAt(bytes + y * pitch, i), 0x7F7F7F7Fu) << "row " << y << " byte " << i;
      }
  }
  // kernel_writetosurface's output: width x height texels of the decayed value.
  void expectWritten(int width, int height) {
    for (int y = 0; y < kSide; ++y) {
      const auto* row = reinterpret_cast<const float*>(destination.array->texels() + y * destination.array->rowPitch());
      for (int x = 0; x < kSide; ++x)
        ASSERT_EQ(row[4 * x], (x < width && y < height) ? kSourceValue * 0.9998f : 0.0f) << x << "," << y;
    }
  }
};

TEST(Abi32Sizes, PointersAndSizesAreFourBytes) {
  EXPECT_EQ(sizeof(void*), 4u);
  EXPECT_EQ(sizeof(unsigned char*), 4u);
  EXPECT_EQ(sizeof(size_t), 4u);
}

TEST(Abi32Registration, KernelsAreRegisteredUnderTheir32BitNames) {
  struct Case {
    const void* hostEntry;
    const char* name;
    size_t parameterBytes;
  } cases[] = {
      {reinterpret_cast<const void*>(&kernel_copy), "_Z11kernel_copyPhiij", 16},
      {reinterpret_cast<const void*>(&kernel_writetosurface), "_Z21kernel_writetosurfaceii", 8},
  };
  {
    cuda::Runtime& rt = cuda::Runtime::get();
    std::lock_guard<std::mutex> lock(rt.mutex);
    for (const Case& c : cases) {
      auto it = rt.functions.find(c.hostEntry);
      ASSERT_NE(it, rt.functions.end()) << c.name;
      EXPECT_STREQ(it->second.kernel->name, c.name);
      EXPECT_EQ(it->second.kernel->parameterBytes, c.parameterBytes) << c.name;
    }
  }
  EXPECT_EQ(cuda::runtimeCounts().rejectedRegistrations, 0);  // every registration call found its kernel
}

// What launchKernelCopy and launchWriteToSurface hand the runtime.
TEST_F(Abi32, LaunchKernelCopyPlacesItsArgumentsAtFourByteOffsets) {
  ASSERT_EQ(launchKernelCopy(memory, 7, 5, pitch), cudaSuccess);
  const cuda::LaunchConfiguration& block = cuda::launchConfiguration();
  EXPECT_EQ(block.parameterEnd, 16u);
  EXPECT_EQ(wordAt(block.parameters, 0), addressOf(memory));
  EXPECT_EQ(wordAt(block.parameters, 4), 7u);
  EXPECT_EQ(wordAt(block.parameters, 8), 5u);
  EXPECT_EQ(wordAt(block.parameters, 12), pitch);
  expectCopied(7, 5);
}

TEST_F(Abi32, LaunchWriteToSurfacePlacesItsArgumentsAtFourByteOffsets) {
  ASSERT_EQ(launchWriteToSurface(6, 3), cudaSuccess);
  const cuda::LaunchConfiguration& block = cuda::launchConfiguration();
  EXPECT_EQ(block.parameterEnd, 8u);
  EXPECT_EQ(wordAt(block.parameters, 0), 6u);
  EXPECT_EQ(wordAt(block.parameters, 4), 3u);
  expectWritten(6, 3);
}

// Blocks built by hand, word by word, as a 32-bit compiler's host code places
// them: the kernels' entries read each argument from its 4-byte offset.
TEST_F(Abi32, KernelCopyReadsAHandBuiltFourByteBlock) {
  ASSERT_EQ(cudaConfigureCall(dim3(1, 1, 1), dim3(32, 32, 1), 0, 0), cudaSuccess);
  const uint32_t words[4] = {addressOf(memory), 3, 6, static_cast<uint32_t>(pitch)};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(cudaSetupArgument(&words[i], 4, 4 * i), cudaSuccess);
  ASSERT_EQ(cudaLaunch(reinterpret_cast<const char*>(&kernel_copy)), cudaSuccess);
  expectCopied(3, 6);
}

TEST_F(Abi32, KernelWriteToSurfaceReadsAHandBuiltFourByteBlock) {
  ASSERT_EQ(cudaConfigureCall(dim3(1, 1, 1), dim3(32, 32, 1), 0, 0), cudaSuccess);
  const int32_t words[2] = {2, 7};
  for (int i = 0; i < 2; ++i) ASSERT_EQ(cudaSetupArgument(&words[i], 4, 4 * i), cudaSuccess);
  ASSERT_EQ(cudaLaunch(reinterpret_cast<const char*>(&kernel_writetosurface)), cudaSuccess);
  expectWritten(2, 7);
}

// kernel_copy's block laid out for 8-byte pointers and sizes (surface 0, width 8,
// height 12, pitch 16: 24 bytes) is not this program's: the launch is refused
// and the memory stays as it was.
TEST_F(Abi32, KernelCopyRefusesTheEightByteLayout) {
  ASSERT_EQ(cudaConfigureCall(dim3(1, 1, 1), dim3(32, 32, 1), 0, 0), cudaSuccess);
  const uint64_t surface = addressOf(memory), wide = pitch;
  const int32_t width = 3, height = 6;
  ASSERT_EQ(cudaSetupArgument(&surface, 8, 0), cudaSuccess);
  ASSERT_EQ(cudaSetupArgument(&width, 4, 8), cudaSuccess);
  ASSERT_EQ(cudaSetupArgument(&height, 4, 12), cudaSuccess);
  ASSERT_EQ(cudaSetupArgument(&wide, 8, 16), cudaSuccess);
  EXPECT_NE(cudaLaunch(reinterpret_cast<const char*>(&kernel_copy)), cudaSuccess);
  cudaGetLastError();
  expectCopied(0, 0);
}

}  // namespace
