// The texture2d kernels through the program's binding and launch operations.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cstring>
#include <vector>

#include "compute/cuda_array_2d.h"
#include "compute/kernel_launch.h"
#include "compute/kernels/texture2d.h"
#include "compute/pitched_buffer.h"
#include "compute/texture_binding.h"
#include "cuda/runtime_state.h"
#include "gpu/core/texture_unit.h"

namespace {

constexpr float kDecay = 0.9998f;

// A 512 x 512 float4 array the test fills itself.
struct Image512 {
  // The array is owned by this object and released in the destructor, so an Image512 declared in a
  // test body is gone before TearDown looks for a pending error.
  CudaArray2D array;
  Image512() { array.create(Vec2i(512, 512)); }
  ~Image512() { array.release(); }
  // Rows lie rowPitch() bytes apart, which may exceed 512 * 16, so the offset is added in bytes
  // before the cast to float4.
  float4* row(int y) { return reinterpret_cast<float4*>(array.array->texels() + y * array.array->rowPitch()); }
  float4& at(int x, int y) { return row(y)[x]; }
  void fill(float value) {
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x) at(x, y) = float4{value, value, value, value};
  }
};

struct Kernels : ::testing::Test {
  // The bind tables are set up before any test binds a slot. Reading the last error also clears
  // it, so an error left by an earlier test cannot fail this one in TearDown.
  void SetUp() override {
    initTextureBindTables();
    cudaGetLastError();
  }
  // A runtime error still pending at the end fails the test, so a test that provokes one on
  // purpose has to read it away first.
  void TearDown() override { EXPECT_EQ(cudaGetLastError(), cudaSuccess); }

  // One filter step from source into destination, bound as the frame binds.
  void step(Image512& source, Image512& destination) {
    // A failed ASSERT here returns from step() only. The calling test runs on and checks a
    // destination that was not written.
    ASSERT_EQ(bindTextureToArray(0, source.array.array, source.array.descriptor), cudaSuccess);
    ASSERT_EQ(bindOutputSurface(destination.array.array), cudaSuccess);
    ASSERT_EQ(launchWriteToSurface(512, 512), cudaSuccess);
  }
};

TEST(KernelLaunch, Geometry) {
  // The grid is the size divided by the 32-thread block, rounded up: 720 / 32 = 22.5 gives 23 rows
  // of blocks, 33 gives 2, and an exact 32 stays 1.
  struct Case {
    uint32_t width, height, gx, gy;
  } cases[] = {{1280, 720, 40, 23}, {512, 512, 16, 16}, {1, 1, 1, 1}, {33, 32, 2, 1}};
  for (auto c : cases) {
    LaunchGeometry g = launchGeometry(c.width, c.height);
    EXPECT_EQ(g.grid.x, c.gx) << c.width << "x" << c.height;
    EXPECT_EQ(g.grid.y, c.gy) << c.width << "x" << c.height;
    EXPECT_EQ(g.grid.z, 1u);
    EXPECT_EQ(g.block.x, 32u);
    EXPECT_EQ(g.block.y, 32u);
    EXPECT_EQ(g.block.z, 1u);
  }
}

// The offsets the launches place arguments at, and the layout the kernels' block
// entries read them from, are the same.
TEST(KernelLaunch, ParameterOffsets) {
  namespace copy = kernel_copy_parameters;
  // Pointers and size_t take 8 bytes on a 64-bit build, so the two ints fill bytes 8 to 15 and
  // pitch follows at 16, for 24 in total. With 4-byte pointers everything packs into 16.
  if (sizeof(void*) == 8) {
    EXPECT_EQ(copy::surface, 0u);
    EXPECT_EQ(copy::width, 8u);
    EXPECT_EQ(copy::height, 12u);
    EXPECT_EQ(copy::pitch, 16u);
    EXPECT_EQ(copy::total, 24u);
  } else {
    EXPECT_EQ(copy::width, 4u);
    EXPECT_EQ(copy::height, 8u);
    EXPECT_EQ(copy::pitch, 12u);
    EXPECT_EQ(copy::total, 16u);
  }
  using CopyLayout = cuda::device::ParameterLayout<unsigned char*, int, int, size_t>;
  EXPECT_EQ(CopyLayout::offsets.at[1], copy::width);
  EXPECT_EQ(CopyLayout::offsets.at[2], copy::height);
  EXPECT_EQ(CopyLayout::offsets.at[3], copy::pitch);
  EXPECT_EQ(cudaKernelParameterBytes<&kernel_copy>(), copy::total);
  EXPECT_EQ(kernel_writetosurface_parameters::width, 0u);
  EXPECT_EQ(kernel_writetosurface_parameters::height, 4u);
  EXPECT_EQ(cudaKernelParameterBytes<&kernel_writetosurface>(), 8u);
}

// t1 is never bound here: it keeps the defaults it had before the program ran.
TEST_F(Kernels, SlotBindSetsTheSamplingSettingsOfItsReferenceOnly) {
  CudaArray2D array;
  array.create(Vec2i(4, 4));
  // Both settings start at the opposite of what the bind should leave, so the checks below can
  // pass only if the bind wrote them.
  t0.normalized = 0;
  t0.filterMode = cudaFilterModePoint;
  ASSERT_EQ(bindTextureToArray(0, array.array, array.descriptor), cudaSuccess);
  EXPECT_EQ(t0.normalized, 1);
  EXPECT_EQ(t0.filterMode, cudaFilterModeLinear);
  EXPECT_EQ(t0.addressMode[0], cudaAddressModeWrap);
  EXPECT_EQ(t0.addressMode[1], cudaAddressModeWrap);
  EXPECT_EQ(t0.addressMode[2], cudaAddressModeClamp);
  EXPECT_EQ(t1.normalized, 0);
  EXPECT_EQ(t1.filterMode, cudaFilterModePoint);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t1.addressMode[i], cudaAddressModeClamp);
  cudaChannelFormatDesc float4Desc = {32, 32, 32, 32, cudaChannelFormatKindFloat};
  EXPECT_EQ(std::memcmp(&t1.channelDesc, &float4Desc, sizeof(float4Desc)), 0);
  EXPECT_EQ(t1.sRGB, 0);
  cudaChannelFormatDesc none = {0, 0, 0, 0, cudaChannelFormatKindNone};
  EXPECT_EQ(std::memcmp(&output_surface.channelDesc, &none, sizeof(none)), 0);
  // Slots 2 and -1 must be refused through the return value alone: nothing clears the last error
  // after this, and TearDown expects none pending.
  EXPECT_EQ(bindTextureToArray(2, array.array, array.descriptor), cudaErrorInvalidValue);
  EXPECT_EQ(bindTextureToArray(-1, array.array, array.descriptor), cudaErrorInvalidValue);
  array.release();
}

TEST_F(Kernels, ConstantImageDecaysByTheFactor) {
  Image512 source, destination;
  source.fill(0.3f);
  step(source, destination);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      // Filtering equal texels gives the same value wherever the fetch lands, so only the factor
      // remains: 0.3 * 0.9998 = 0.29994. The comparison allows for rounding in the filter weights.
      ASSERT_FLOAT_EQ(destination.at(x, y).x, 0.3f * kDecay) << x << "," << y;
      ASSERT_FLOAT_EQ(destination.at(x, y).w, 0.3f * kDecay) << x << "," << y;
    }
}

// Kernels flush denormals as shaders do (a deliberate difference): a subnormal
// state reads as zero, and the launching thread keeps its own float modes.
TEST_F(Kernels, SubnormalStateFlushesToZeroAndTheCallersModesStay) {
  Image512 source, destination;
  // 1e-39 lies below the smallest normal float, about 1.18e-38. The destination starts at 1 so
  // that a zero found there must have been written by the kernel.
  source.fill(1e-39f);
  destination.fill(1.0f);
  // This reads the whole control register, so the comparison after the launch covers the sticky
  // exception flags as well as the rounding and flush modes.
  const unsigned modes = _mm_getcsr();
  step(source, destination);
  EXPECT_EQ(_mm_getcsr(), modes);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) ASSERT_EQ(destination.at(x, y).x, 0.0f) << x << "," << y;
}

TEST_F(Kernels, ImpulseSpreadsToFourTexelsWithWrap) {
  // Each output texel averages itself with its left, upper and upper-left neighbours, so an
  // impulse shows up at its own place and one further right and down. From 511 the next index
  // wraps to 0, which puts the second case in all four corners.
  struct Case {
    int x, y;
    int spread[4][2];
  } cases[] = {{10, 20, {{10, 20}, {11, 20}, {10, 21}, {11, 21}}},
               {511, 511, {{511, 511}, {0, 511}, {511, 0}, {0, 0}}}};
  for (const auto& c : cases) {
    Image512 source, destination;
    source.fill(0.0f);
    source.at(c.x, c.y) = float4{1, 1, 1, 1};
    step(source, destination);
    int nonzero = 0;
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 512; ++x) nonzero += destination.at(x, y).y != 0.0f;
    EXPECT_EQ(nonzero, 4) << "impulse at " << c.x << "," << c.y;
    // Exact equality holds because the weight 0.25 is a power of two: 1 * 0.25 * 0.9998 loses no
    // bits.
    for (const auto& t : c.spread) EXPECT_EQ(destination.at(t[0], t[1]).y, 0.25f * kDecay) << t[0] << "," << t[1];
  }
}

TEST_F(Kernels, CopyOfAColumnAveragesIntoTwoColumns) {
  Image512 source;
  source.fill(0.0f);
  // The column is the same in every row, so vertical filtering changes nothing and only the
  // horizontal average shows.
  for (int y = 0; y < 512; ++y) source.at(5, y) = float4{1, 1, 1, 1};
  PitchedBuffer out;
  out.create(Vec2i(512, 512), 4, 32, cudaChannelFormatKindFloat);
  ASSERT_EQ(bindTextureToArray(0, source.array.array, source.array.descriptor), cudaSuccess);
  ASSERT_EQ(launchKernelCopy(out.devicePointer, 512, 512, out.pitch), cudaSuccess);
  for (int y = 0; y < 512; ++y) {
    const float* row = reinterpret_cast<const float*>(static_cast<uint8_t*>(out.devicePointer) + y * out.pitch);
    // Output column 5 averages source columns 4 and 5, and column 6 averages 5 and 6, so each gets
    // 0.5. Unlike the filter step, the copy applies no decay.
    for (int x = 0; x < 512; ++x)
      ASSERT_EQ(row[4 * x + 2], (x == 5 || x == 6) ? 0.5f : 0.0f) << x << "," << y;
  }
  out.release();
}

// 1280 x 720 from a 512 x 512 array: a bilinear enlargement by the texture unit;
// the surplus threads of the 40 x 23 grid (rows 720 to 735) write nothing.
TEST_F(Kernels, DisplayCopyStretchesAndStaysInsideTheImage) {
  Image512 source;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) source.at(x, y) = float4{float(x), float(y), float(x ^ y), 1.0f};
  void* memory = nullptr;
  size_t pitch = 0;
  // 736 is 23 blocks of 32 rows. Allocating the surplus rows too means a stray write lands in
  // memory the test can inspect.
  ASSERT_EQ(cudaMallocPitch(&memory, &pitch, 1280 * 16, 736), cudaSuccess);
  std::memset(memory, 0x7F, pitch * 736);
  ASSERT_EQ(bindTextureToArray(0, source.array.array, source.array.descriptor), cudaSuccess);
  ASSERT_EQ(launchKernelCopy(memory, 1280, 720, pitch), cudaSuccess);
  auto* bytes = static_cast<uint8_t*>(memory);
  for (size_t i = 720 * pitch; i < 736 * pitch; ++i) ASSERT_EQ(bytes[i], 0x7F) << "written at row " << i / pitch;
  // The expected value comes from sampling the same image directly at x / 1280 and y / 720, with
  // no half-texel shift. For x = 7 that is 2.8 texels in, which blends texels 2 and 3.
  gpu::SamplerDesc s;
  s.minFilter = s.magFilter = gpu::Filter::Linear;
  s.addressU = s.addressV = gpu::AddressMode::Wrap;
  // Steps of 13 and 7 keep the check short, and being odd they reach every position within the
  // 32-thread blocks over the image.
  for (int y = 0; y < 720; y += 13)
    for (int x = 0; x < 1280; x += 7) {
      float expected[4];
      gpu::sample(gpu::ImageView{source.array.array->image, 0, 1}, s, float(x) / 1280.0f, float(y) / 720.0f, 0.0f,
                  expected);
      const float* texel = reinterpret_cast<const float*>(bytes + y * pitch) + 4 * x;
      for (int c = 0; c < 4; ++c) ASSERT_EQ(texel[c], expected[c]) << x << "," << y << " c" << c;
    }
  cudaFree(memory);
}

TEST_F(Kernels, FailedDescriptorQueryKeepsThePreviousSurface) {
  Image512 source, destination;
  source.fill(1.0f);
  destination.fill(0.0f);
  ASSERT_EQ(bindTextureToArray(0, source.array.array, source.array.descriptor), cudaSuccess);
  ASSERT_EQ(bindOutputSurface(destination.array.array), cudaSuccess);
  // The address of a plain int stands for a handle the runtime never issued. It and null must both
  // be refused before the bound surface is replaced.
  int bogus = 0;
  EXPECT_EQ(bindOutputSurface(reinterpret_cast<cudaArray*>(&bogus)), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(bindOutputSurface(nullptr), cudaErrorInvalidResourceHandle);
  // Clears the errors provoked above, which would otherwise fail TearDown.
  cudaGetLastError();
  // Nothing is bound again before this launch, so a decayed 1 in the destination shows that the
  // earlier surface binding is still in force.
  ASSERT_EQ(launchWriteToSurface(512, 512), cudaSuccess);
  EXPECT_FLOAT_EQ(destination.at(100, 100).x, kDecay);
}

}  // namespace
