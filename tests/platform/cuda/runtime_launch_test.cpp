// References, launches and registration: what kernels see through tex2D and
// surf2Dwrite, how grids map onto threads, and how bad launches fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <cuda_runtime.h>

#include "cuda/runtime_counts.h"
#include "cuda/runtime_state.h"
#include "gpu/core/texture_unit.h"
#include "gpu/core/texture_unit_fast.h"
#include "test_module.h"

namespace {

// Device memory is host-visible on the software GPU; tests read and write it directly.
template <class T>
T* deviceAlloc(size_t count) {
  // EXPECT is used because ASSERT cannot return from a function that has a result. A failed
  // allocation is therefore recorded and the test goes on with whatever p holds, which is null
  // unless cudaMalloc wrote to it.
  void* p = nullptr;
  EXPECT_EQ(cudaMalloc(&p, count * sizeof(T)), cudaSuccess);
  return static_cast<T*>(p);
}

// Registers the test module once for the suite and starts each test with the last error cleared.
// TearDown fails a test that leaves an error behind, so a test that provokes errors on purpose has
// to read cudaGetLastError before it ends.
struct Runtime : ::testing::Test {
  static void SetUpTestSuite() { registerTestModule(); }
  void SetUp() override { cudaGetLastError(); }
  void TearDown() override { EXPECT_EQ(cudaGetLastError(), cudaSuccess); }

  // Fetches through testTexture at n coordinate pairs.
  std::vector<float4> fetch(const std::vector<float>& coords) {
    // Coordinates come as u, v pairs, so 100 floats give 50 fetches.
    int n = static_cast<int>(coords.size() / 2);
    float* c = deviceAlloc<float>(coords.size());
    float4* out = deviceAlloc<float4>(n);
    std::memcpy(c, coords.data(), coords.size() * sizeof(float));
    // The block count is rounded up: 50 pairs need (50 + 63) / 64 = 1 block, 65 would need 2. The
    // last block can have more threads than there are pairs left, so the kernel is also given n.
    EXPECT_EQ(launchKernel(fetch_at, dim3((n + 63) / 64), dim3(64), c, out, n), cudaSuccess);
    // The results are copied out before the device memory behind them is freed.
    std::vector<float4> result(out, out + n);
    cudaFree(c);
    cudaFree(out);
    return result;
  }
};

// Sets the address mode of the first two dimensions, which is all that 2-D fetches use, and leaves
// the other fields as they were. The tests call it before they bind the reference.
void setReference(textureReference& ref, int normalized, cudaTextureFilterMode filter, cudaTextureAddressMode a) {
  ref.normalized = normalized;
  ref.filterMode = filter;
  ref.addressMode[0] = ref.addressMode[1] = a;
}

// tex2D goes through the texture unit: the same value as gpu::sample for the same
// settings, on the inline path (linear, wrap, normalized) and the general one.
TEST_F(Runtime, FetchesEqualTheTextureUnit) {
  cudaChannelFormatDesc desc = cudaCreateChannelDesc(32, 32, 32, 32, cudaChannelFormatKindFloat);
  cudaArray* array = nullptr;
  ASSERT_EQ(cudaMallocArray(&array, &desc, 16, 8, 0), cudaSuccess);
  std::vector<float> texels(16 * 8 * 4);
  std::mt19937 rng(1);
  for (float& t : texels) t = std::uniform_real_distribution<float>(0, 1)(rng);
  ASSERT_EQ(cudaMemcpyToArray(array, 0, 0, texels.data(), texels.size() * 4, cudaMemcpyHostToDevice), cudaSuccess);

  std::vector<float> coords;
  // The range reaches well outside 0 to 1 on both sides, so the address modes decide many of the
  // samples. The generator has a fixed seed, which makes a failure repeatable.
  for (int i = 0; i < 100; ++i) coords.push_back(std::uniform_real_distribution<float>(-1.5f, 2.5f)(rng));
  struct Case {
    const char* name;
    int normalized;
    cudaTextureFilterMode filter;
    cudaTextureAddressMode address;
  } cases[] = {{"linear wrap", 1, cudaFilterModeLinear, cudaAddressModeWrap},
               {"point clamp", 1, cudaFilterModePoint, cudaAddressModeClamp},
               {"linear border texel space", 0, cudaFilterModeLinear, cudaAddressModeBorder},
               {"linear mirror", 1, cudaFilterModeLinear, cudaAddressModeMirror}};
  for (const auto& c : cases) {
    setReference(testTexture, c.normalized, c.filter, c.address);
    ASSERT_EQ(cudaBindTextureToArray(&testTexture, array, &desc), cudaSuccess);
    // The reference's settings are translated into a sampler description, so that gpu::sample can
    // be called directly and act as the yardstick for the kernel's fetch.
    gpu::SamplerDesc s;
    s.minFilter = s.magFilter = c.filter == cudaFilterModeLinear ? gpu::Filter::Linear : gpu::Filter::Point;
    gpu::AddressMode mode = c.address == cudaAddressModeWrap     ? gpu::AddressMode::Wrap
                            : c.address == cudaAddressModeClamp  ? gpu::AddressMode::Clamp
                            : c.address == cudaAddressModeMirror ? gpu::AddressMode::Mirror
                                                                 : gpu::AddressMode::Border;
    s.addressU = s.addressV = mode;
    s.normalizedCoords = c.normalized != 0;
    std::vector<float> scaled = coords;
    // Without normalization coordinates count texels, so u (even index) is multiplied by the width
    // 16 and v by the height 8: 0.5, 0.5 becomes 8, 4. The same positions are thus sampled in each
    // case.
    if (!c.normalized)
      for (size_t i = 0; i < scaled.size(); ++i) scaled[i] *= (i % 2 == 0) ? 16.0f : 8.0f;
    auto got = fetch(scaled);
    for (size_t i = 0; i < got.size(); ++i) {
      float expected[4];
      gpu::sample(gpu::ImageView{array->image, 0, 1}, s, scaled[2 * i], scaled[2 * i + 1], 0.0f, expected);
      // The comparison is exact, with no tolerance, because the kernel's path has to give the same
      // bits as the texture unit and not just a close value. The first and last channels are
      // checked.
      EXPECT_EQ(got[i].x, expected[0]) << c.name << " sample " << i;
      EXPECT_EQ(got[i].w, expected[3]) << c.name << " sample " << i;
    }
  }
  cudaFreeArray(array);
}

// The inline fetch of tex2D is taken where the texture unit says a fetch is its
// case, and then reads what gpu::sample reads: on a view of a lower mip level,
// and with a sampler that could blend levels but reads one at LOD 0.  Other
// formats, filters, address modes, texel-space coordinates and empty views
// step aside.
TEST(InlineFetch, TakenExactlyWhereTheTextureUnitReadsOneFloat4LevelLinearWrap) {
  // Three mip levels of 20 x 12 texels are 20 x 12, 10 x 6 and 5 x 3. Sizes that are not powers of
  // two keep wrapping from passing by way of a bit mask.
  gpu::Image float4s(gpu::TexelFormat::RGBA32Float, 20, 12, 3), bytes(gpu::TexelFormat::RGBA8Unorm, 20, 12);
  std::mt19937 rng(7);
  for (int mip = 0; mip < 3; ++mip)
    for (int y = 0; y < float4s.height(mip); ++y)
      for (int x = 0; x < 4 * float4s.width(mip); ++x)
        reinterpret_cast<float*>(float4s.data(mip) + y * float4s.rowPitch(mip))[x] =
            std::uniform_real_distribution<float>(0, 1)(rng);
  gpu::SamplerDesc linearWrap;
  linearWrap.minFilter = linearWrap.magFilter = gpu::Filter::Linear;
  linearWrap.addressU = linearWrap.addressV = gpu::AddressMode::Wrap;
  // The copies are taken once linearWrap is complete, and each is then changed in one respect, so
  // a refusal can be put down to that one setting.
  gpu::SamplerDesc trilinear = linearWrap, point = linearWrap, clampV = linearWrap, texelSpace = linearWrap;
  trilinear.mipFilter = gpu::Filter::Linear;
  point.minFilter = point.magFilter = gpu::Filter::Point;
  clampV.addressV = gpu::AddressMode::Clamp;
  texelSpace.normalizedCoords = false;
  // A view names an image, its first mip level and the number of levels. The empty view starts at
  // level 3 of an image whose levels are 0 to 2, so there is nothing in it to read.
  struct Case {
    const char* name;
    gpu::ImageView view;
    gpu::SamplerDesc sampler;
    bool taken;
  } cases[] = {{"linear wrap", {&float4s, 0, 1}, linearWrap, true},
               {"a lower mip level", {&float4s, 1, 2}, linearWrap, true},
               {"trilinear at LOD 0", {&float4s, 0, 3}, trilinear, true},
               {"8-bit texels", {&bytes, 0, 1}, linearWrap, false},
               {"point filter", {&float4s, 0, 1}, point, false},
               {"clamp in v", {&float4s, 0, 1}, clampV, false},
               {"texel-space coordinates", {&float4s, 0, 1}, texelSpace, false},
               {"empty view", {&float4s, 3, 1}, linearWrap, false},
               {"no image", {}, linearWrap, false}};
  for (const Case& c : cases) {
    gpu::fast::LinearWrapLevel level;
    ASSERT_EQ(gpu::fast::linearWrapLevelOf(c.view, c.sampler, level), c.taken) << c.name;
    // When the fast path declines there is no level to sample, and the refusal itself was the
    // thing to check.
    if (!c.taken) continue;
    for (int i = 0; i < 200; ++i) {
      const float u = std::uniform_real_distribution<float>(-1.5f, 2.5f)(rng);
      const float v = std::uniform_real_distribution<float>(-1.5f, 2.5f)(rng);
      float expected[4];
      gpu::sample(c.view, c.sampler, u, v, 0.0f, expected);
      const gpu::fast::Float4 got = gpu::fast::sampleLinearWrap(level, u, v);
      // All four channels must match exactly, so choosing the inline path can never change a
      // result.
      for (int k = 0; k < 4; ++k) ASSERT_EQ(got[k], expected[k]) << c.name << " at " << u << ", " << v;
    }
  }
}

// Pitched memory as a 2-D texture reads each row at its pitch, not at the row size.
TEST_F(Runtime, PitchedMemoryBoundAsTexture) {
  void* p = nullptr;
  size_t pitch = 0;
  ASSERT_EQ(cudaMallocPitch(&p, &pitch, 5 * sizeof(float), 3), cudaSuccess);
  // Rows are written at the pitch that the allocation returned, and 10 * y + x makes each value
  // name its texel: 24 is row 2, column 4.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      reinterpret_cast<float*>(static_cast<uint8_t*>(p) + y * pitch)[x] = static_cast<float>(10 * y + x);
  cudaChannelFormatDesc desc = cudaCreateChannelDesc(32, 0, 0, 0, cudaChannelFormatKindFloat);
  setReference(testScalarTexture, 0, cudaFilterModePoint, cudaAddressModeClamp);
  ASSERT_EQ(cudaBindTexture2D(nullptr, &testScalarTexture, p, &desc, 5, 3, pitch), cudaSuccess);
  float* coords = deviceAlloc<float>(6);
  float* out = deviceAlloc<float>(3);
  // Three u, v pairs in texel space: (4.5, 2.5) reads texel (4, 2), which is 24, and (0.5, 1.5)
  // reads (0, 1), which is 10. The last pair lies outside on both axes.
  const float at[6] = {4.5f, 2.5f, 0.5f, 1.5f, 9.0f, -3.0f};
  std::memcpy(coords, at, sizeof(at));
  ASSERT_EQ(launchKernel(fetch_scalar_at, dim3(1), dim3(3), coords, out, 3), cudaSuccess);
  EXPECT_EQ(out[0], 24.0f);
  EXPECT_EQ(out[1], 10.0f);
  EXPECT_EQ(out[2], 4.0f);  // clamped to (4, 0)

  // Binding checks: a region past the allocation, a misaligned start, a short pitch.
  EXPECT_EQ(cudaBindTexture2D(nullptr, &testScalarTexture, p, &desc, 5, 4, pitch), cudaErrorInvalidDevicePointer);
  EXPECT_EQ(cudaBindTexture2D(nullptr, &testScalarTexture, static_cast<uint8_t*>(p) + 4, &desc, 4, 3, pitch),
            cudaErrorInvalidValue);
  // Starts at 99 so that the check for 0 proves the call wrote it.
  size_t offset = 99;
  EXPECT_EQ(cudaBindTexture2D(&offset, &testScalarTexture, static_cast<uint8_t*>(p) + 4, &desc, 4, 3, pitch),
            cudaSuccess);
  EXPECT_EQ(offset, 0u);
  // Five floats take 20 bytes, so rows 16 bytes apart would overlap.
  EXPECT_EQ(cudaBindTexture2D(nullptr, &testScalarTexture, p, &desc, 5, 3, 16), cudaErrorInvalidPitchValue);
  // Three rows span two pitches plus the last row. Twice this pitch wraps round to 0 in a size_t,
  // so an unchecked sum would come to just 20 bytes and seem to fit the allocation.
  EXPECT_EQ(cudaBindTexture2D(nullptr, &testScalarTexture, p, &desc, 5, 3, SIZE_MAX / 2 + 1),
            cudaErrorInvalidDevicePointer);  // a span that does not fit a size_t
  textureReference unregistered{};
  EXPECT_EQ(cudaBindTexture2D(nullptr, &unregistered, p, &desc, 5, 3, pitch), cudaErrorInvalidTexture);
  // The refused bindings above leave an error behind, which TearDown would otherwise report as a
  // failure.
  cudaGetLastError();
  cudaFree(coords);
  cudaFree(out);
  cudaFree(p);
}

// Freeing memory that a reference is bound to unbinds it: a later fetch reads zero
// instead of freed memory.
TEST_F(Runtime, FreeingBoundMemoryUnbindsTheReference) {
  cudaChannelFormatDesc desc = cudaCreateChannelDesc(32, 32, 32, 32, cudaChannelFormatKindFloat);
  cudaArray* array = nullptr;
  ASSERT_EQ(cudaMallocArray(&array, &desc, 4, 4, 0), cudaSuccess);
  // Every texel is 1, so linear filtering gives 1 at any coordinate and the fetch before the free
  // does not depend on the position chosen.
  std::vector<float> ones(64, 1.0f);
  cudaMemcpyToArray(array, 0, 0, ones.data(), 256, cudaMemcpyHostToDevice);
  setReference(testTexture, 1, cudaFilterModeLinear, cudaAddressModeWrap);
  ASSERT_EQ(cudaBindTextureToArray(&testTexture, array, &desc), cudaSuccess);
  EXPECT_EQ(fetch({0.3f, 0.6f})[0].y, 1.0f);
  cudaFreeArray(array);
  // The reference is not bound again in between; the launch itself must still succeed, as fetch
  // checks.
  EXPECT_EQ(fetch({0.3f, 0.6f})[0].y, 0.0f);
}

TEST_F(Runtime, EveryThreadOfTheGridRunsOnceWithItsCoordinates) {
  dim3 grid(3, 2, 2), block(5, 4, 2);
  // 3 * 2 * 2 blocks of 5 * 4 * 2 threads make 12 * 40 = 480 threads.
  const unsigned int blocks = 12, threads = 40, total = blocks * threads;
  unsigned int* out = deviceAlloc<unsigned int>(total);
  unsigned int* hits = deviceAlloc<unsigned int>(total);
  ASSERT_EQ(launchKernel(record_coordinates, grid, block, out, hits), cudaSuccess);
  for (unsigned int id = 0; id < total; ++id) {
    ASSERT_EQ(hits[id], 1u) << id;
    // The upper 16 bits hold the block's index and the lower 16 the thread's index within it.
    // Thread 95 is thread 15 of block 2, so it records (2 << 16) | 15.
    EXPECT_EQ(out[id], ((id / threads) << 16) | (id % threads)) << id;
  }
  cudaFree(out);
  cudaFree(hits);
}

// A grid with few rows of threads runs blocks as tasks, one with many runs rows
// of threads across the grid's width, the bands of the worker pool ending inside
// blocks: either way every thread runs once with its coordinates.
TEST_F(Runtime, EveryThreadRunsOnceWhetherTasksAreBlocksOrRows) {
  const struct {
    const char* name;
    dim3 grid, block;
  } shapes[] = {{"one row of threads", dim3(40, 1, 1), dim3(8, 1, 1)},
                {"a few rows", dim3(9, 2, 1), dim3(4, 3, 1)},
                {"many rows, blocks of 3 x 8 x 2", dim3(2, 300, 1), dim3(3, 8, 2)},
                {"many rows, grid slices", dim3(3, 4, 40), dim3(5, 5, 3)},
                {"many rows, one block to a grid row", dim3(1, 700, 1), dim3(7, 3, 1)}};
  for (const auto& s : shapes) {
    const unsigned int threads = s.block.x * s.block.y * s.block.z;
    const unsigned int total = s.grid.x * s.grid.y * s.grid.z * threads;
    unsigned int* out = deviceAlloc<unsigned int>(total);
    unsigned int* hits = deviceAlloc<unsigned int>(total);
    ASSERT_EQ(launchKernel(record_coordinates, s.grid, s.block, out, hits), cudaSuccess) << s.name;
    for (unsigned int id = 0; id < total; ++id) {
      ASSERT_EQ(hits[id], 1u) << s.name << ", thread " << id;
      ASSERT_EQ(out[id], ((id / threads) << 16) | (id % threads)) << s.name << ", thread " << id;
    }
    cudaFree(out);
    cudaFree(hits);
  }
}

// Of a range of blocks, some rows of threads only (a row (y, z) numbered
// z * blockDim.y + y): rows that start inside a slice of the block and cross
// into the next, one row, the last rows; every thread of them runs once and no
// other thread runs.
TEST(BlockEntry, RunsExactlyTheThreadRowsItNames) {
  const uint3 grid{3, 2, 2}, block{5, 4, 2};
  const unsigned int blocks = 12, threads = 40, total = blocks * threads;
  struct Rows {
    unsigned int first, count, firstRow, rowCount;
  } ranges[] = {{0, 12, 0, 8}, {0, 3, 3, 2}, {3, 3, 7, 1}, {6, 6, 0, 5}, {2, 1, 5, 3}, {4, 5, 1, 6}};
  std::vector<unsigned int> out(total), hits(total);
  for (const Rows& r : ranges) {
    std::fill(out.begin(), out.end(), 0xFFFFFFFFu);
    std::fill(hits.begin(), hits.end(), 0u);
    unsigned char parameters[2 * sizeof(unsigned int*)];
    unsigned int *outPointer = out.data(), *hitsPointer = hits.data();
    std::memcpy(parameters, &outPointer, sizeof outPointer);
    std::memcpy(parameters + sizeof outPointer, &hitsPointer, sizeof hitsPointer);
    cudaRunKernelBlocks<&record_coordinates>(
        cudaBlockLaunch{parameters, grid, block, r.first, r.count, r.firstRow, r.rowCount});
    for (unsigned int id = 0; id < total; ++id) {
      const unsigned int b = id / threads, row = id % threads / block.x;
      const bool inside = b >= r.first && b < r.first + r.count && row >= r.firstRow && row < r.firstRow + r.rowCount;
      ASSERT_EQ(hits[id], inside ? 1u : 0u) << "blocks " << r.first << " + " << r.count << ", rows " << r.firstRow
                                            << " + " << r.rowCount << ", thread " << id;
      EXPECT_EQ(out[id], inside ? ((b << 16) | (id % threads)) : 0xFFFFFFFFu) << id;
    }
  }
}

// A task runs a range of blocks, a row of threads across the range's blocks at
// a time: ranges that start and end inside a grid row, cross into the next row
// or the next slice of the grid, or hold one block, run each of their threads
// once with its coordinates and no thread outside them.
TEST(BlockEntry, RunsExactlyTheThreadsOfItsBlockRange) {
  const uint3 grid{3, 2, 2}, block{5, 4, 2};
  const unsigned int blocks = 12, threads = 40, total = blocks * threads;
  // A grid row has 3 blocks and a slice has 6. Blocks 2 to 8 therefore begin at the end of a row,
  // cover the next row and run into the second slice, while 5 to 8 cross from one slice to the
  // other after a single block.
  struct Range {
    unsigned int first, count;
  } ranges[] = {{0, 12}, {2, 7}, {4, 1}, {1, 2}, {5, 4}, {9, 3}};
  std::vector<unsigned int> out(total), hits(total);
  for (const Range& r : ranges) {
    // 0xFFFFFFFF marks an untouched entry. It cannot be a real result, since the largest one is
    // (11 << 16) | 39. Both arrays are reset for each range so that earlier ranges leave no trace.
    std::fill(out.begin(), out.end(), 0xFFFFFFFFu);
    std::fill(hits.begin(), hits.end(), 0u);
    // The parameter block holds the kernel's arguments one after the other in order. Here these
    // are two pointers, so the addresses are copied in, not the data they point to.
    unsigned char parameters[2 * sizeof(unsigned int*)];
    unsigned int *outPointer = out.data(), *hitsPointer = hits.data();
    std::memcpy(parameters, &outPointer, sizeof outPointer);
    std::memcpy(parameters + sizeof outPointer, &hitsPointer, sizeof hitsPointer);
    // Calls the block entry directly, without cudaConfigureCall or cudaLaunch, so this test needs
    // neither a registered module nor device allocations.
    cudaRunKernelBlocks<&record_coordinates>(cudaBlockLaunch{parameters, grid, block, r.first, r.count});
    for (unsigned int id = 0; id < total; ++id) {
      const unsigned int b = id / threads;
      // The range is half open: first 5 with count 4 covers blocks 5, 6, 7 and 8.
      const bool inside = b >= r.first && b < r.first + r.count;
      ASSERT_EQ(hits[id], inside ? 1u : 0u) << "blocks " << r.first << " + " << r.count << ", thread " << id;
      EXPECT_EQ(out[id], inside ? ((b << 16) | (id % threads)) : 0xFFFFFFFFu) << id;
    }
  }
}

TEST_F(Runtime, SurfaceWritesHonourTheBoundaryMode) {
  cudaChannelFormatDesc desc = cudaCreateChannelDesc(32, 32, 32, 32, cudaChannelFormatKindFloat);
  cudaArray *array = nullptr, *plain = nullptr;
  ASSERT_EQ(cudaMallocArray(&array, &desc, 4, 2, cudaArraySurfaceLoadStore), cudaSuccess);
  ASSERT_EQ(cudaMallocArray(&plain, &desc, 4, 2, 0), cudaSuccess);
  EXPECT_EQ(cudaBindSurfaceToArray(&testSurface, plain, &desc), cudaErrorInvalidValue);  // no load/store flag
  cudaGetLastError();
  ASSERT_EQ(cudaBindSurfaceToArray(&testSurface, array, &desc), cudaSuccess);
  const float* texels = reinterpret_cast<const float*>(array->texels());

  // The surface x coordinate is in bytes while y is in rows, so 16 * 3 is texel 3 of row 1.
  EXPECT_EQ(launchKernel(write_surface, dim3(1), dim3(1), 16 * 3, 1, int(cudaBoundaryModeZero)), cudaSuccess);
  // Texel 3 of row 1 starts at float (1 * 4 + 3) * 4 = 28, so this is float 30, its third channel.
  EXPECT_EQ(texels[(1 * 4 + 3) * 4 + 2], 3.0f);
  // Past the row and below the last row: discarded in zero mode.
  EXPECT_EQ(launchKernel(write_surface, dim3(1), dim3(1), 16 * 4, 0, int(cudaBoundaryModeZero)), cudaSuccess);
  EXPECT_EQ(launchKernel(write_surface, dim3(1), dim3(1), 0, 2, int(cudaBoundaryModeZero)), cudaSuccess);
  // The array has 4 * 2 texels of 4 floats, 32 in all. Four nonzero floats are the one texel
  // written above, so neither discarded write landed anywhere else.
  int written = 0;
  for (int i = 0; i < 32; ++i) written += texels[i] != 0.0f;
  EXPECT_EQ(written, 4);
  // Clamped onto the last texel; a trap makes the launch fail.
  EXPECT_EQ(launchKernel(write_surface, dim3(1), dim3(1), 16 * 9, 5, int(cudaBoundaryModeClamp)), cudaSuccess);
  EXPECT_EQ(texels[(1 * 4 + 3) * 4 + 0], 1.0f);
  // Byte -16 is one texel to the left of the row.
  EXPECT_EQ(launchKernel(write_surface, dim3(1), dim3(1), -16, 0, int(cudaBoundaryModeTrap)),
            cudaErrorLaunchFailure);
  // Reading the error here also clears it, which TearDown depends on.
  EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
  cudaFreeArray(array);
  cudaFreeArray(plain);
}

TEST_F(Runtime, BadLaunchesFailAndLaunchNothing) {
  unsigned int* out = deviceAlloc<unsigned int>(4);
  unsigned int* hits = deviceAlloc<unsigned int>(4);
  // Each side of the 32 x 64 block is small, but it has 2048 threads, more than the 1025 already
  // refused in the first row. So the product of the sides has to be checked, not just each side.
  struct Case {
    const char* name;
    dim3 grid, block;
    size_t shared;
    cudaError_t expected;
  } cases[] = {{"block too large", dim3(1), dim3(1025), 0, cudaErrorInvalidConfiguration},
               {"block of 32 x 64", dim3(1), dim3(32, 64), 0, cudaErrorInvalidConfiguration},
               {"empty grid", dim3(0), dim3(4), 0, cudaErrorInvalidConfiguration},
               {"shared memory", dim3(1), dim3(4), 16, cudaErrorInvalidConfiguration}};
  for (const auto& c : cases) {
    EXPECT_EQ(cudaConfigureCall(c.grid, c.block, c.shared, 0), c.expected) << c.name;
    // A refused configuration must not stay pending, or this launch would run with it. The
    // missing-configuration error shows that nothing was stored.
    EXPECT_EQ(cudaLaunch(record_coordinates), cudaErrorMissingConfiguration) << c.name;
  }
  EXPECT_EQ(cudaConfigureCall(dim3(1), dim3(4), 0, reinterpret_cast<cudaStream_t>(8)),
            cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaSetupArgument(&out, sizeof(out), 0), cudaErrorMissingConfiguration);

  // A host function the module does not know; arguments short of the parameter block.
  ASSERT_EQ(cudaConfigureCall(dim3(1), dim3(4), 0, 0), cudaSuccess);
  // The address of std::free is a valid host function that was never registered as a kernel, so
  // the lookup has to fail.
  EXPECT_EQ(cudaLaunch(reinterpret_cast<const char*>(&std::free)), cudaErrorInvalidDeviceFunction);
  // Each launch attempt gets a configuration of its own, so that the errors below come from the
  // arguments and not from a missing configuration.
  ASSERT_EQ(cudaConfigureCall(dim3(1), dim3(4), 0, 0), cudaSuccess);
  EXPECT_EQ(cudaSetupArgument(&out, sizeof(out), 0), cudaSuccess);
  // The kernel takes two pointers and just the first was set up, so the launch is refused instead
  // of running with an undefined second argument.
  EXPECT_EQ(cudaLaunch(record_coordinates), cudaErrorInvalidValue);
  ASSERT_EQ(cudaConfigureCall(dim3(1), dim3(4), 0, 0), cudaSuccess);
  // The argument would end at byte 4097, one past 4096.
  EXPECT_EQ(cudaSetupArgument(&out, sizeof(out), 4097 - sizeof(out)), cudaErrorInvalidValue);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(hits[i], 0u);
  cudaGetLastError();
  cudaFree(out);
  cudaFree(hits);
}

// Its address serves as the host key in the refused registrations below, and the body is never
// meant to run.
void notAKernel() {}

TEST(CudaRegistration, BadImagesAndUnknownNamesAreRejected) {
  // Five refusals are counted from here: a wrong magic, a wrong version, a null image, a function
  // name that the image does not contain and a function registered on a null handle. Comparing
  // with the earlier value keeps refusals from other tests out of it.
  int before = cuda::runtimeCounts().rejectedRegistrations;
  cudaModuleImage wrongMagic = {0x1234, cudaModuleImageVersion, "bad", 0, nullptr};
  EXPECT_EQ(__cudaRegisterFatBinary(&wrongMagic), nullptr);
  cudaModuleImage wrongVersion = {cudaModuleImageMagic, 99, "bad", 0, nullptr};
  EXPECT_EQ(__cudaRegisterFatBinary(&wrongVersion), nullptr);
  EXPECT_EQ(__cudaRegisterFatBinary(nullptr), nullptr);

  // An image with the right magic and version but no entries is accepted. Its handle lets the next
  // call fail on the function name alone.
  cudaModuleImage empty = {cudaModuleImageMagic, cudaModuleImageVersion, "empty", 0, nullptr};
  void** handle = __cudaRegisterFatBinary(&empty);
  ASSERT_NE(handle, nullptr);
  __cudaRegisterFunction(handle, reinterpret_cast<const char*>(&notAKernel), const_cast<char*>("_Z4nonev"),
                         "_Z4nonev", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  __cudaRegisterFunction(nullptr, reinterpret_cast<const char*>(&notAKernel), const_cast<char*>("x"), "x", -1,
                         nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(cuda::runtimeCounts().rejectedRegistrations, before + 5);
  ASSERT_EQ(cudaConfigureCall(dim3(1), dim3(1), 0, 0), cudaSuccess);
  // The configuration is valid, so the error can only come from the function: neither refused
  // registration may have tied its address to a kernel.
  EXPECT_EQ(cudaLaunch(reinterpret_cast<const char*>(&notAKernel)), cudaErrorInvalidDeviceFunction);
  __cudaUnregisterFatBinary(handle);
  __cudaUnregisterFatBinary(handle);  // twice: nothing
  cudaGetLastError();
}

TEST(CudaRegistration, UnregisteringRemovesKernelsAndReferences) {
  registerTestModule();
  // Taken after registering, so the differences below are what the test module alone contributes,
  // whatever else the process has registered.
  cuda::RuntimeCounts registered = cuda::runtimeCounts();
  EXPECT_NE(testTexture.fetch, nullptr);
  unregisterTestModule();
  cuda::RuntimeCounts after = cuda::runtimeCounts();
  EXPECT_EQ(after.modules, registered.modules - 1);
  // The module has four kernels (fetch_at, fetch_scalar_at, record_coordinates and write_surface),
  // two texture references and one surface reference. Adding one to the module means changing
  // these numbers.
  EXPECT_EQ(after.kernels, registered.kernels - 4);
  EXPECT_EQ(after.textureReferences, registered.textureReferences - 2);
  EXPECT_EQ(after.surfaceReferences, registered.surfaceReferences - 1);
  // The references are host variables that live on after the module is gone, so their function
  // pointers have to be reset to null.
  EXPECT_EQ(testTexture.fetch, nullptr);
  EXPECT_EQ(testSurface.store, nullptr);
  cudaChannelFormatDesc desc = cudaCreateChannelDesc(32, 32, 32, 32, cudaChannelFormatKindFloat);
  cudaArray* array = nullptr;
  ASSERT_EQ(cudaMallocArray(&array, &desc, 4, 4, 0), cudaSuccess);
  EXPECT_EQ(cudaBindTextureToArray(&testTexture, array, &desc), cudaErrorInvalidTexture);
  // Configuring succeeds without the module, because the kernel is first named in cudaLaunch, and
  // that is where the lookup fails.
  ASSERT_EQ(cudaConfigureCall(dim3(1), dim3(1), 0, 0), cudaSuccess);
  EXPECT_EQ(cudaLaunch(fetch_at), cudaErrorInvalidDeviceFunction);
  cudaFreeArray(array);
  registerTestModule();  // for any test that runs later
  cudaGetLastError();
}

}  // namespace
