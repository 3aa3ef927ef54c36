// Kernels compiled by the lane compiler against the same kernels' scalar thread
// loop, lane for lane: the program's module and a table of small test kernels,
// each run at every lane-group width this CPU has, on launches whose blocks are
// wider than the data, narrower than the widest group or not a whole number of
// lane groups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "compute/cuda_array_2d.h"
#include "compute/kernel_launch.h"
#include "compute/kernels/texture2d.h"
#include "compute/texture_binding.h"
#include "cuda/lane_groups.h"
#include "cuda/runtime_state.h"
#include "lane_kernels/lane_test_kernels.h"

// The program module's lane-group functions (its host code declares them too).
extern "C" const cudaLaneEntryOf<decltype(&kernel_writetosurface)>::type kernel_writetosurface_lanes64_avx512,
    kernel_writetosurface_lanes32_avx512, kernel_writetosurface_lanes32, kernel_writetosurface_lanes16,
    kernel_writetosurface_lanes8, kernel_writetosurface_lanes4;
extern "C" const cudaLaneEntryOf<decltype(&kernel_copy)>::type kernel_copy_lanes64_avx512, kernel_copy_lanes32_avx512,
    kernel_copy_lanes32, kernel_copy_lanes16, kernel_copy_lanes8, kernel_copy_lanes4;

namespace {

// A launch through the runtime's own calls, arguments at the kernel's offsets.
template <class... Args>
cudaError_t launch(void (*kernel)(Args...), dim3 grid, dim3 block, Args... args) {
  if (cudaConfigureCall(grid, block, 0, 0) != cudaSuccess) return cudaGetLastError();
  using Layout = cuda::device::ParameterLayout<std::decay_t<Args>...>;
  size_t i = 0;
  ((cudaSetupArgument(&args, sizeof(Args), Layout::offsets.at[i++])), ...);
  return cudaLaunch(reinterpret_cast<const char*>(kernel));
}

// The builds to compare with the thread loop (width 0): every one this CPU runs.
struct LaneBuild {
  unsigned width;
  cuda::LaneIsa isa;
  const char* name;
};
std::vector<LaneBuild> laneBuilds() {
  std::vector<LaneBuild> builds{{4, cuda::LaneIsa::Sse2, "4 lanes"}, {16, cuda::LaneIsa::Sse2, "16 lanes"}};
  if (cuda::cpuRunsAvx2LaneGroups())
    builds.insert(builds.end(), {{8, cuda::LaneIsa::Avx2, "8 lanes"}, {32, cuda::LaneIsa::Avx2, "32 lanes"}});
  if (cuda::cpuRunsAvx512LaneGroups())
    builds.insert(builds.end(), {{32, cuda::LaneIsa::Avx512, "32 lanes of AVX-512"},
                                 {64, cuda::LaneIsa::Avx512, "64 lanes of AVX-512, across blocks"}});
  return builds;
}

// Bytes a run left behind, starting from a pattern no kernel writes.
std::vector<uint32_t> filled(size_t words) { return std::vector<uint32_t>(words, 0x7FC0DEADu); }

struct LaneGroups : ::testing::Test {
  void SetUp() override { cudaGetLastError(); }
  void TearDown() override { cuda::setLaneGroupWidth(cuda::defaultLaneGroupWidth()); }

  // Runs `run` (which returns what the launch returned and the memory it
  // wrote) in the thread loop and at each width; every result must match.
  void expectSameAtEveryWidth(const std::string& what, std::function<std::pair<cudaError_t, std::vector<uint32_t>>()> run) {
    cuda::setLaneGroupWidth(0);
    auto reference = run();
    cudaGetLastError();
    for (const LaneBuild& build : laneBuilds()) {
      ASSERT_TRUE(cuda::setLaneGroups(build.width, build.isa)) << build.name;
      auto lanes = run();
      cudaGetLastError();
      EXPECT_EQ(lanes.first, reference.first) << what << ", " << build.name;
      ASSERT_EQ(lanes.second.size(), reference.second.size());
      size_t differing = 0, first = 0;
      for (size_t i = 0; i < lanes.second.size(); ++i)
        if (lanes.second[i] != reference.second[i] && differing++ == 0) first = i;
      EXPECT_EQ(differing, 0u) << what << ", " << build.name << ": first difference at word " << first;
    }
  }
};

// Four floats at the very end of a readable page, the next page unreadable: a
// lane reading past them faults.
class TableBeforeGuardPage {
 public:
  explicit TableBeforeGuardPage(const float (&values)[4]) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    if (!base_) return;
    table_ = reinterpret_cast<float*>(base_ + page_) - 4;
    std::memcpy(table_, values, sizeof values);
    if (mprotect(base_ + page_, page_, PROT_NONE) != 0) table_ = nullptr;
  }
  ~TableBeforeGuardPage() {
    if (base_) munmap(base_, 2 * page_);
  }
  const float* table() const { return table_; }

 private:
  size_t page_ = 0;
  char* base_ = nullptr;
  float* table_ = nullptr;
};

// A 39 x 9 grid of threads as blocks of 13 x 3 (two groups of 8 or four of 4,
// the last partly off; one group of 16 or 32, its lanes from 13 on off) or of
// 39 x 3 (two groups of 32, the second with 7 lanes on; three of 16).  Either
// way the last rows share a block, so writes clamped onto one texel come in
// the threads' order whichever worker runs which block.
constexpr int kWidth = 39, kHeight = 9;
const dim3 kGrid(3, 3, 1), kBlock(13, 3, 1);
struct Shape {
  const char* name;
  dim3 grid, block;
};
const Shape kShapes[] = {{"13 x 3 blocks", kGrid, kBlock}, {"39 x 3 blocks", dim3(1, 3, 1), dim3(39, 3, 1)}};

TEST_F(LaneGroups, TestKernelsMatchTheThreadLoop) {
  const float table[] = {1.5f, -2.0f, 0.375f, 7.0f, 3.25f};
  TableBeforeGuardPage guarded({0.5f, -1.25f, 2.0f, 0.75f});
  ASSERT_NE(guarded.table(), nullptr);
  const float* guardedTable = guarded.table();
  struct Case {
    const char* name;
    std::function<cudaError_t(void* out, dim3 grid, dim3 block)> run;
  } cases[] = {
      {"uniform and varying values",
       [](void* out, dim3 grid, dim3 block) { return launch(lanes_uniform_varying, grid, block, (float*)out, kWidth, 0.125f); }},
      {"varying branch, image smaller than the grid",
       [](void* out, dim3 grid, dim3 block) { return launch(lanes_varying_branch, grid, block, (float*)out, kWidth, kHeight - 2); }},
      {"varying branch, image narrower than a block",
       [](void* out, dim3 grid, dim3 block) { return launch(lanes_varying_branch, grid, block, (float*)out, 5, kHeight); }},
      {"divide skipped where the divisor is zero",
       [](void* out, dim3 grid, dim3 block) { return launch(lanes_guarded_divide, grid, block, (int*)out, kWidth, 17); }},
      {"uniform load and gather", [&](void* out, dim3 grid, dim3 block) {
         return launch(lanes_table, grid, block, (float*)out, table, kWidth, 5);
       }},
      {"uniform branch not taken: no load", [](void* out, dim3 grid, dim3 block) {
         return launch(lanes_table, grid, block, (float*)out, (const float*)nullptr, kWidth, 0);
       }},
      {"loop with a varying trip count", [](void* out, dim3 grid, dim3 block) {
         return launch(lanes_varying_loop, grid, block, (float*)out, kWidth);
       }},
      {"loop left by some lanes before the first iteration; a divide and a load they must skip", [&](void* out, dim3 grid, dim3 block) {
         return launch(lanes_loop_masked_faults, grid, block, (int*)out, guardedTable, kWidth);
       }},
      {"loop with a varying break", [](void* out, dim3 grid, dim3 block) { return launch(lanes_loop_break, grid, block, (float*)out, kWidth, 9); }},
      {"loop with a varying break, no iteration", [](void* out, dim3 grid, dim3 block) {
         return launch(lanes_loop_break, grid, block, (float*)out, kWidth, 0);
       }},
      {"varying branch inside a loop with a data-dependent exit", [](void* out, dim3 grid, dim3 block) {
         return launch(lanes_loop_branch, grid, block, (int*)out, kWidth);
       }},
      {"uniform loop around a varying loop", [](void* out, dim3 grid, dim3 block) {
         return launch(lanes_nested_loops, grid, block, (float*)out, kWidth, 5);
       }},
      {"uniform loop with a uniform load, entered by some lanes", [&](void* out, dim3 grid, dim3 block) {
         return launch(lanes_uniform_loop, grid, block, (float*)out, table, kWidth, 5);
       }},
      {"uniform loop not run: no load", [](void* out, dim3 grid, dim3 block) {
         return launch(lanes_uniform_loop, grid, block, (float*)out, (const float*)nullptr, kWidth, 0);
       }},
      {"varying loops two deep, left from the inner past the outer and by a return", [](void* out, dim3 grid, dim3 block) {
         return launch(lanes_loop_search, grid, block, (int*)out, kWidth, 6);
       }},
      {"refused: cycle entered at two blocks", [](void* out, dim3 grid, dim3 block) {
         return launch(lanes_irreducible_loop, grid, block, (float*)out, kWidth, 4);
       }},
      {"refused: unknown call", [](void* out, dim3 grid, dim3 block) { return launch(lanes_unknown_call, grid, block, (float*)out, kWidth); }},
  };
  for (const Shape& shape : kShapes)
    for (const Case& c : cases)
      expectSameAtEveryWidth(std::string(c.name) + ", " + shape.name, [&] {
        std::vector<uint32_t> out = filled(kWidth * kHeight);
        cudaError_t result = c.run(out.data(), shape.grid, shape.block);
        return std::make_pair(result, out);
      });
}

float floatOf(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// A divide by a uniform divisor multiplies by its reciprocal only where that
// gives the divide's bits for every dividend: powers of two whose reciprocal is
// normal.  Every other divisor (2^127, whose reciprocal is subnormal, a
// subnormal, zeros, infinities, NaN, 3, 0.1) must keep the divide.
TEST_F(LaneGroups, UniformDivisorMatchesTheThreadLoop) {
  const float dividends[] = {
      floatOf(0x7FC01234u), floatOf(0xFFC00000u), INFINITY, -INFINITY, 0.0f, -0.0f,
      floatOf(0x00000001u), floatOf(0x807FFFFFu), floatOf(0x00800000u), floatOf(0x01000000u),
      floatOf(0x7F7FFFFFu), floatOf(0xFF7FFFFFu), 1.0f, -3.0f, 0.1f, 1e30f, -1e-30f, 6e37f, 1.17549449e-38f,
      floatOf(0x7E800001u), floatOf(0x00FFFFFFu), 7.5f, -2.0f};
  const int count = sizeof dividends / sizeof dividends[0];
  struct Divisor {
    const char* name;
    float value;
  } divisors[] = {{"1", 1.0f},
                  {"2", 2.0f},
                  {"512", 512.0f},
                  {"2^-3", 0.125f},
                  {"-4", -4.0f},
                  {"2^126", floatOf(0x7E800000u)},
                  {"-2^-126", floatOf(0x80800000u)},
                  {"2^127: reciprocal subnormal", floatOf(0x7F000000u)},
                  {"3", 3.0f},
                  {"0", 0.0f},
                  {"-0", -0.0f},
                  {"inf", INFINITY},
                  {"-inf", -INFINITY},
                  {"NaN", floatOf(0x7FC00000u)},
                  {"subnormal 2^-130", floatOf(0x00080000u)},
                  {"0.1", 0.1f},
                  {"1.5 (mantissa set)", 1.5f}};
  for (const Divisor& d : divisors)
    expectSameAtEveryWidth(std::string("divisor ") + d.name, [&] {
      std::vector<uint32_t> out = filled(kWidth * kHeight);
      cudaError_t result =
          launch(lanes_uniform_divisor, kGrid, kBlock, (float*)out.data(), (const float*)dividends, kWidth, count, d.value);
      return std::make_pair(result, out);
    });
}

// Four words per thread, some of them left as they were: a store made by a lane
// that has already left its loop shows.
TEST_F(LaneGroups, StoresInALoopStayUnderItsMask) {
  for (const Shape& shape : kShapes)
    expectSameAtEveryWidth(std::string("stores under a loop's mask, ") + shape.name, [&] {
      std::vector<uint32_t> out = filled(kWidth * kHeight * 4);
      cudaError_t result = launch(lanes_loop_store, shape.grid, shape.block, (int*)out.data(), kWidth);
      return std::make_pair(result, out);
    });
}

// Stores of consecutive elements whose threads' addresses turn out side by side
// are made as whole vectors, masked where lanes are off (the block's edge, a
// thread that skips); spaced or backward addresses, and stores that are not one
// run of consecutive elements, go lane by lane.
TEST_F(LaneGroups, StoresSideBySideMatchTheThreadLoop) {
  const size_t words = static_cast<size_t>(16) * kWidth * kHeight;
  for (const Shape& shape : kShapes)
    for (int step : {1, 2, -1}) {
      for (int skip : {0, 5}) {
        const std::string name =
            "float4 stores, step " + std::to_string(step) + ", skip " + std::to_string(skip) + ", " + shape.name;
        expectSameAtEveryWidth(name, [&] {
          std::vector<uint32_t> out = filled(words);
          cudaError_t result =
              launch(lanes_store_float4, shape.grid, shape.block, (float*)out.data(), kWidth, step, skip);
          return std::make_pair(result, out);
        });
      }
      expectSameAtEveryWidth("three stores and two apart, step " + std::to_string(step) + ", " + shape.name, [&] {
        std::vector<uint32_t> out = filled(words);
        cudaError_t result =
            launch(lanes_store_three_and_apart, shape.grid, shape.block, (float*)out.data(), kWidth, step);
        return std::make_pair(result, out);
      });
    }
}

// lanes_uniform_varying (parameters: the output, the grid's width in threads,
// the scale 0.125) run by the lane-group entry over blocks [first, first +
// count) of a grid, and of those only rows of threads [firstRow, firstRow +
// rowCount) when rowCount is not 0; `words` words of output, filled beforehand,
// so that threads run outside the range show.
std::pair<cudaError_t, std::vector<uint32_t>> runUniformVaryingOver(dim3 grid, dim3 block, size_t words, int width,
                                                                    unsigned first, unsigned count,
                                                                    unsigned firstRow = 0, unsigned rowCount = 0) {
  std::vector<uint32_t> out = filled(words);
  unsigned char parameters[32] = {};
  using Layout = cuda::device::ParameterLayout<float*, int, float>;
  float* outPointer = reinterpret_cast<float*>(out.data());
  const float scale = 0.125f;
  std::memcpy(parameters + Layout::offsets.at[0], &outPointer, sizeof outPointer);
  std::memcpy(parameters + Layout::offsets.at[1], &width, sizeof width);
  std::memcpy(parameters + Layout::offsets.at[2], &scale, sizeof scale);
  const cudaBlockLaunch launch{parameters, uint3{grid.x, grid.y, grid.z}, uint3{block.x, block.y, block.z},
                               first,      count,                         firstRow,
                               rowCount};
  cudaRunKernelLaneGroups<&lanes_uniform_varying, &lanes_uniform_varying_lanes64_avx512,
                          &lanes_uniform_varying_lanes32_avx512, &lanes_uniform_varying_lanes32,
                          &lanes_uniform_varying_lanes16, &lanes_uniform_varying_lanes8, &lanes_uniform_varying_lanes4>(
      launch);
  return std::make_pair(cudaSuccess, out);
}

// A block entry over ranges of blocks that start and end inside a grid row or
// cross into the next: lane groups run the same threads as the thread loop.
TEST_F(LaneGroups, BlockRangesMatchTheThreadLoop) {
  struct Range {
    unsigned int first, count;
  } ranges[] = {{0, 9}, {1, 4}, {2, 2}, {4, 1}, {5, 4}};
  for (const Range& r : ranges)
    expectSameAtEveryWidth("blocks " + std::to_string(r.first) + " + " + std::to_string(r.count), [&] {
      return runUniformVaryingOver(kGrid, kBlock, kWidth * kHeight, kWidth, r.first, r.count);
    });
}

// What the lane compiler took and what it refused: a kernel that silently fell
// back would make the comparisons above compare the thread loop with itself.
TEST_F(LaneGroups, CompilerTookTheKernelsItHandlesAndRefusedTheOthers) {
  EXPECT_NE(lanes_uniform_varying_lanes4, nullptr);
  EXPECT_NE(lanes_varying_branch_lanes4, nullptr);
  EXPECT_NE(lanes_guarded_divide_lanes4, nullptr);
  EXPECT_NE(lanes_table_lanes4, nullptr);
  EXPECT_NE(lanes_uniform_divisor_lanes4, nullptr);
  EXPECT_NE(lanes_uniform_divisor_lanes8, nullptr);
  EXPECT_NE(lanes_fetch_store_lanes8, nullptr);
  EXPECT_NE(lanes_varying_loop_lanes4, nullptr);
  EXPECT_NE(lanes_loop_masked_faults_lanes4, nullptr);
  EXPECT_NE(lanes_loop_break_lanes8, nullptr);
  EXPECT_NE(lanes_loop_branch_lanes4, nullptr);
  EXPECT_NE(lanes_nested_loops_lanes8, nullptr);
  EXPECT_NE(lanes_uniform_loop_lanes4, nullptr);
  EXPECT_NE(lanes_loop_store_lanes8, nullptr);
  EXPECT_NE(lanes_loop_search_lanes4, nullptr);
  EXPECT_NE(lanes_fetch_loop_lanes8, nullptr);
  EXPECT_NE(lanes_store_with_gaps_lanes32, nullptr);
  EXPECT_NE(lanes_fetch_store_lanes32, nullptr);
  EXPECT_NE(lanes_fetch_loop_lanes16, nullptr);
  EXPECT_NE(lanes_loop_search_lanes32, nullptr);
  EXPECT_NE(lanes_uniform_divisor_lanes16, nullptr);
  EXPECT_NE(lanes_loop_masked_faults_lanes32, nullptr);
  EXPECT_EQ(lanes_irreducible_loop_lanes32, nullptr);
  EXPECT_NE(lanes_store_float4_lanes32, nullptr);
  EXPECT_NE(lanes_store_shifted_lanes32, nullptr);
  EXPECT_NE(lanes_store_shifted_lanes4, nullptr);
  EXPECT_NE(lanes_store_at_backwards_lanes32, nullptr);
  EXPECT_NE(lanes_store_float4_lanes4, nullptr);
  EXPECT_NE(lanes_store_three_and_apart_lanes16, nullptr);
  EXPECT_EQ(lanes_irreducible_loop_lanes4, nullptr);
  EXPECT_EQ(lanes_irreducible_loop_lanes8, nullptr);
  EXPECT_EQ(lanes_unknown_call_lanes8, nullptr);
  EXPECT_NE(kernel_writetosurface_lanes8, nullptr);
  EXPECT_NE(kernel_writetosurface_lanes4, nullptr);
  EXPECT_NE(kernel_copy_lanes8, nullptr);
  EXPECT_NE(kernel_copy_lanes4, nullptr);
  EXPECT_NE(kernel_writetosurface_lanes32, nullptr);
  EXPECT_NE(kernel_writetosurface_lanes16, nullptr);
  EXPECT_NE(kernel_copy_lanes32, nullptr);
  EXPECT_NE(kernel_copy_lanes16, nullptr);
}

// The AVX-512 builds take every kernel the AVX2 build of 32 lanes takes (a
// build that refused them all would compare the thread loop with itself); the
// 32-bit program has none.
TEST_F(LaneGroups, Avx512BuildsTookWhatTheAvx2BuildTook) {
  struct Entries {
    const char* name;
    const void* avx512x64;
    const void* avx512;
    const void* avx2;
  };
#define LANE_BUILD_ENTRIES(kernel)                                                         \
  Entries{#kernel, reinterpret_cast<const void*>(kernel##_lanes64_avx512),                 \
          reinterpret_cast<const void*>(kernel##_lanes32_avx512), reinterpret_cast<const void*>(kernel##_lanes32)},
  const Entries kernels[] = {LANE_TEST_KERNELS(LANE_BUILD_ENTRIES) LANE_BUILD_ENTRIES(kernel_writetosurface)
                                 LANE_BUILD_ENTRIES(kernel_copy)};
#undef LANE_BUILD_ENTRIES
  for (const Entries& k : kernels) {
    if (sizeof(void*) == 8) {
      EXPECT_EQ(k.avx512 != nullptr, k.avx2 != nullptr) << k.name;
      EXPECT_EQ(k.avx512x64 != nullptr, k.avx2 != nullptr) << k.name;
    } else {
      EXPECT_EQ(k.avx512, nullptr) << k.name;
      EXPECT_EQ(k.avx512x64, nullptr) << k.name;
    }
  }
}

// A build is set only where the CPU runs it; setting a width picks its best one.
TEST_F(LaneGroups, BuildsAreSetOnlyWhereTheCpuRunsThem) {
  const struct {
    unsigned width;
    cuda::LaneIsa isa;
    bool runs;
  } cases[] = {{4, cuda::LaneIsa::Sse2, true},
               {16, cuda::LaneIsa::Sse2, true},
               {8, cuda::LaneIsa::Avx2, cuda::cpuRunsAvx2LaneGroups()},
               {32, cuda::LaneIsa::Avx2, cuda::cpuRunsAvx2LaneGroups()},
               {32, cuda::LaneIsa::Avx512, cuda::cpuRunsAvx512LaneGroups()},
               {64, cuda::LaneIsa::Avx512, cuda::cpuRunsAvx512LaneGroups()},
               {64, cuda::LaneIsa::Avx2, false},
               {16, cuda::LaneIsa::Avx512, false},
               {8, cuda::LaneIsa::Sse2, false},
               {32, cuda::LaneIsa::Sse2, false},
               {4, cuda::LaneIsa::Avx2, false},
               {128, cuda::LaneIsa::Avx512, false}};
  for (const auto& c : cases) {
    ASSERT_EQ(cuda::setLaneGroupWidth(16), 16u);
    EXPECT_EQ(cuda::setLaneGroups(c.width, c.isa), c.runs) << c.width << " lanes, isa " << int(c.isa);
    EXPECT_EQ(cudaLaneGroupWidth(), c.runs ? c.width : 16u) << c.width << " lanes, isa " << int(c.isa);
    EXPECT_EQ(cuda::laneGroupIsa(), c.runs ? c.isa : cuda::LaneIsa::Sse2) << c.width << " lanes, isa " << int(c.isa);
  }
  if (cuda::cpuRunsAvx2LaneGroups()) {
    ASSERT_EQ(cuda::setLaneGroupWidth(32), 32u);
    EXPECT_EQ(cuda::laneGroupIsa(), cuda::cpuRunsAvx512LaneGroups() ? cuda::LaneIsa::Avx512 : cuda::LaneIsa::Avx2);
    EXPECT_EQ(cudaLaneGroupsAvx512() != 0, cuda::cpuRunsAvx512LaneGroups());
    ASSERT_EQ(cuda::setLaneGroupWidth(8), 8u);
    EXPECT_EQ(cudaLaneGroupsAvx512(), 0);
  }
}

// A picture with no two texels alike, so every lane's fetch shows.
void fillDistinct(CudaArray2D& a, Vec2i size) {
  for (int y = 0; y < size.y; ++y) {
    auto* row = reinterpret_cast<float*>(a.array->texels() + y * a.array->rowPitch());
    for (int x = 0; x < size.x * 4; ++x) row[x] = static_cast<float>((x * 7919 + y * 104729) % 65521) / 977.0f;
  }
}

std::vector<uint32_t> texelsOf(const CudaArray2D& a, Vec2i size) {
  std::vector<uint32_t> words(static_cast<size_t>(size.x) * size.y * 4);
  for (int y = 0; y < size.y; ++y)
    std::memcpy(words.data() + static_cast<size_t>(y) * size.x * 4, a.array->texels() + y * a.array->rowPitch(),
                static_cast<size_t>(size.x) * 16);
  return words;
}

// Every byte of the rows, the padding past each row's texels included: a write
// past a row's end shows there.
std::vector<uint32_t> rowsOf(const CudaArray2D& a, int height) {
  std::vector<uint32_t> words(a.array->rowPitch() * height / 4);
  std::memcpy(words.data(), a.array->texels(), words.size() * 4);
  return words;
}

// Kernels writing at byte offsets made from the thread's column in other forms.
const struct {
  const char* name;
  void (*kernel)(int width, int height);
} kIndexForms[] = {{"column shifted left by 4", lanes_store_at_shifted_column},
                   {"3 texels on, threadIdx.x added and taken away", lanes_store_at_texels_on},
                   {"backwards", lanes_store_at_backwards},
                   {"two texels apart", lanes_store_at_two_apart},
                   {"a texel out between blocks", lanes_store_at_gaps_between_blocks}};

TEST_F(LaneGroups, FetchAndSurfaceWriteMatchTheThreadLoop) {
  const Vec2i source(23, 11), target(31, 8);  // the grid is 39 x 9: some writes land past the surface
  CudaArray2D in, out;
  in.create(source);
  out.create(target);
  fillDistinct(in, source);
  cudaChannelFormatDesc desc = cudaCreateChannelDesc<float4>();
  lane_test_texture.normalized = 1;
  lane_test_texture.filterMode = cudaFilterModeLinear;
  lane_test_texture.addressMode[0] = lane_test_texture.addressMode[1] = cudaAddressModeWrap;
  ASSERT_EQ(cudaBindTextureToArray(&lane_test_texture, in.array, &desc), cudaSuccess);
  ASSERT_EQ(cudaBindSurfaceToArray(&lane_test_surface, out.array, &desc), cudaSuccess);
  // A group whose lanes that are on (all of them, those inside a block narrower
  // than the group, or with holes between them) write consecutive texels of one
  // row inside the surface is stored in place as whole texels; groups reaching
  // past the surface, spaced texels and texels in two rows are not.
  struct Case {
    const char* name;
    int step, mode;
  } cases[] = {{"writes past the surface discarded", 16, cudaBoundaryModeZero},
               {"writes past the surface clamped", 16, cudaBoundaryModeClamp},
               {"writes past the surface fault", 16, cudaBoundaryModeTrap},
               {"every other texel written", 32, cudaBoundaryModeZero}};
  for (const Shape& shape : kShapes)
    for (const Case& c : cases)
      expectSameAtEveryWidth(std::string(c.name) + ", " + shape.name, [&] {
        std::memset(out.array->texels(), 0xA5, out.array->rowPitch() * target.y);
        cudaError_t result = launch(lanes_fetch_store, shape.grid, shape.block, source.x, source.y, c.step, c.mode);
        return std::make_pair(result, rowsOf(out, target.y));
      });
  for (const Shape& shape : kShapes)
    for (float scale : {0.75f, -3.0e38f})
      expectSameAtEveryWidth("components scaled by " + std::to_string(scale) + ", " + shape.name, [&] {
        std::memset(out.array->texels(), 0xA5, out.array->rowPitch() * target.y);
        cudaError_t result = launch(lanes_fetch_scaled, shape.grid, shape.block, source.x, source.y, scale);
        return std::make_pair(result, rowsOf(out, target.y));
      });
  for (const Shape& shape : kShapes)
    expectSameAtEveryWidth(std::string("rows from the bottom up, past the surface discarded, ") + shape.name, [&] {
      std::memset(out.array->texels(), 0xA5, out.array->rowPitch() * target.y);
      cudaError_t result = launch(lanes_store_upward, shape.grid, shape.block, source.x, source.y);
      return std::make_pair(result, rowsOf(out, target.y));
    });
  // Consecutive texels starting left of a row (negative byte offsets) or above
  // the surface: kept out of the span, written lane by lane.
  const struct {
    const char* name;
    int dx, dy;
  } shifts[] = {{"shifted 3 texels left", 3, 0}, {"shifted 2 rows up", 0, 2}, {"shifted inside", -2, 1}};
  for (const Shape& shape : kShapes)
    for (const auto& shift : shifts)
      expectSameAtEveryWidth(std::string(shift.name) + ", " + shape.name, [&] {
        std::memset(out.array->texels(), 0xA5, out.array->rowPitch() * target.y);
        cudaError_t result = launch(lanes_store_shifted, shape.grid, shape.block, source.x, source.y, shift.dx, shift.dy);
        return std::make_pair(result, rowsOf(out, target.y));
      });
  // Byte offsets from the thread's column in other forms: one texel apart
  // (stored in place without a test of them), backwards, two apart, and one
  // apart only inside each block (tested, written lane by lane across blocks).
  for (const Shape& shape : kShapes)
    for (const auto& form : kIndexForms)
      expectSameAtEveryWidth(std::string("offsets ") + form.name + ", " + shape.name, [&] {
        std::memset(out.array->texels(), 0xA5, out.array->rowPitch() * target.y);
        cudaError_t result = launch(form.kernel, shape.grid, shape.block, source.x, source.y);
        return std::make_pair(result, rowsOf(out, target.y));
      });
  // Every gap-th thread writes nothing: with gap 40 no thread of the grid skips
  // (whole groups), with 13 the last lane of each 13 x 3 block (a group cut one
  // lane short), with 5 holes inside every group.
  const Vec2i wide(40, 9);
  CudaArray2D wideOut;
  wideOut.create(wide);
  ASSERT_EQ(cudaBindSurfaceToArray(&lane_test_surface, wideOut.array, &desc), cudaSuccess);
  for (const Shape& shape : kShapes)
    for (int gap : {40, 13, 5})
      expectSameAtEveryWidth("every " + std::to_string(gap) + "th thread skips, " + shape.name, [&] {
        std::memset(wideOut.array->texels(), 0xA5, wideOut.array->rowPitch() * wide.y);
        cudaError_t result = launch(lanes_store_with_gaps, shape.grid, shape.block, source.x, source.y, gap);
        return std::make_pair(result, rowsOf(wideOut, wide.y));
      });
  for (const Shape& shape : kShapes)
    expectSameAtEveryWidth(std::string("odd threads a row further down, ") + shape.name, [&] {
      std::memset(wideOut.array->texels(), 0xA5, wideOut.array->rowPitch() * wide.y);
      cudaError_t result = launch(lanes_store_two_rows, shape.grid, shape.block, source.x, source.y);
      return std::make_pair(result, rowsOf(wideOut, wide.y));
    });
  wideOut.release();
  ASSERT_EQ(cudaBindSurfaceToArray(&lane_test_surface, out.array, &desc), cudaSuccess);
  expectSameAtEveryWidth("fetches in a loop with a varying trip count", [&] {
    std::memset(out.array->texels(), 0xA5, out.array->rowPitch() * target.y);
    cudaError_t result = launch(lanes_fetch_loop, kGrid, kBlock, source.x, source.y, (int)cudaBoundaryModeZero);
    return std::make_pair(result, rowsOf(out, target.y));
  });
  // A surface of one float per texel: the float4 writes land at the same bytes
  // (x * 16 of each row), spans included, and stop where its shorter rows end.
  cudaArray* floats = nullptr;
  const cudaChannelFormatDesc floatDesc = cudaCreateChannelDesc<float>();
  const int floatsWide = 100;  // rows of 400 bytes: 25 float4 writes
  ASSERT_EQ(cudaMallocArray(&floats, &floatDesc, floatsWide, target.y, cudaArraySurfaceLoadStore), cudaSuccess);
  ASSERT_EQ(cudaBindSurfaceToArray(&lane_test_surface, floats, &floatDesc), cudaSuccess);
  expectSameAtEveryWidth("a surface of floats", [&] {
    std::memset(floats->texels(), 0xA5, floats->rowPitch() * target.y);
    cudaError_t result = launch(lanes_fetch_store, kGrid, kBlock, source.x, source.y, 16, (int)cudaBoundaryModeZero);
    std::vector<uint32_t> words(static_cast<size_t>(floatsWide) * target.y);
    for (int y = 0; y < target.y; ++y)
      std::memcpy(words.data() + static_cast<size_t>(y) * floatsWide, floats->texels() + y * floats->rowPitch(),
                  floatsWide * sizeof(float));
    return std::make_pair(result, words);
  });
  cudaFreeArray(floats);
  // Freeing the array unbinds the surface: its record has no texels, so no group
  // is a span and every write goes the lane-by-lane way.
  expectSameAtEveryWidth("a surface whose array was freed", [&] {
    cudaError_t result = launch(lanes_fetch_store, kGrid, kBlock, source.x, source.y, 16, (int)cudaBoundaryModeZero);
    return std::make_pair(result, std::vector<uint32_t>{});
  });
  // Freeing the texture's array unbinds it: every lane reads zero.
  ASSERT_EQ(cudaBindSurfaceToArray(&lane_test_surface, out.array, &desc), cudaSuccess);
  in.release();
  expectSameAtEveryWidth("a texture whose array was freed", [&] {
    std::memset(out.array->texels(), 0xA5, out.array->rowPitch() * target.y);
    cudaError_t result = launch(lanes_fetch_store, kGrid, kBlock, source.x, source.y, 16, (int)cudaBoundaryModeZero);
    return std::make_pair(result, rowsOf(out, target.y));
  });
  out.release();
}

TEST_F(LaneGroups, ModuleKernelsMatchTheThreadLoop) {
  initTextureBindTables();
  const Vec2i size(45, 37);  // 32 x 32 blocks: the second block column is mostly outside
  CudaArray2D in, out;
  in.create(size);
  out.create(size);
  fillDistinct(in, size);
  ASSERT_EQ(bindTextureToArray(0, in.array, in.descriptor), cudaSuccess);
  ASSERT_EQ(bindOutputSurface(out.array), cudaSuccess);
  expectSameAtEveryWidth("kernel_writetosurface", [&] {
    std::memset(out.array->texels(), 0xA5, out.array->rowPitch() * size.y);
    cudaError_t result = launchWriteToSurface(size.x, size.y);
    return std::make_pair(result, texelsOf(out, size));
  });
  const Vec2i display(50, 19);
  const size_t pitch = 256 * 4;
  expectSameAtEveryWidth("kernel_copy", [&] {
    std::vector<uint32_t> buffer = filled(pitch / 4 * display.y);
    cudaError_t result = launchKernelCopy(buffer.data(), display.x, display.y, pitch);
    return std::make_pair(result, buffer);
  });
  in.release();
  out.release();
}

// Blocks whose width is a power of two: the 64-lane groups run on across the
// blocks of a grid row (a block of 1 thread per row: 40 blocks in one group;
// 128: two groups per block), and their blockIdx.x differs between lanes.  The
// grids have many more blocks than the pool has threads, so that the ranges a
// launch runs hold several blocks of a row.  The data is as large as the grid,
// so no two threads write one word.
struct WideShape {
  const char* name;
  dim3 grid, block;
  int width() const { return static_cast<int>(grid.x * block.x); }
  int height() const { return static_cast<int>(grid.y * block.y); }
};
const WideShape kPowerOfTwoShapes[] = {{"1 x 3 blocks", dim3(40, 3, 1), dim3(1, 3, 1)},
                                       {"8 x 3 blocks", dim3(5, 3, 1), dim3(8, 3, 1)},
                                       {"8 x 1 blocks", dim3(5, 48, 1), dim3(8, 1, 1)},
                                       {"16 x 1 blocks", dim3(3, 64, 1), dim3(16, 1, 1)},
                                       {"32 x 2 blocks", dim3(2, 40, 1), dim3(32, 2, 1)},
                                       {"128 x 1 blocks", dim3(1, 9, 1), dim3(128, 1, 1)}};

TEST_F(LaneGroups, GroupsAcrossBlocksMatchTheThreadLoop) {
  const float table[] = {1.5f, -2.0f, 0.375f, 7.0f, 3.25f};
  struct Case {
    const char* name;
    std::function<cudaError_t(void* out, const WideShape& shape)> run;
  } cases[] = {
      {"uniform and varying values", [](void* out, const WideShape& s) {
         return launch(lanes_uniform_varying, s.grid, s.block, (float*)out, s.width(), 0.125f);
       }},
      {"varying branch, image smaller than the grid", [](void* out, const WideShape& s) {
         return launch(lanes_varying_branch, s.grid, s.block, (float*)out, s.width() - 5, s.height() - 2);
       }},
      {"uniform load and gather", [&](void* out, const WideShape& s) {
         return launch(lanes_table, s.grid, s.block, (float*)out, table, s.width(), 5);
       }},
      {"loop with a varying trip count", [](void* out, const WideShape& s) {
         return launch(lanes_varying_loop, s.grid, s.block, (float*)out, s.width());
       }},
      {"varying loops two deep, left by a return", [](void* out, const WideShape& s) {
         return launch(lanes_loop_search, s.grid, s.block, (int*)out, s.width(), 6);
       }},
      {"float4 stores side by side, every 5th skipped", [](void* out, const WideShape& s) {
         return launch(lanes_store_float4, s.grid, s.block, (float*)out, s.width(), 1, 5);
       }},
      {"float4 stores side by side", [](void* out, const WideShape& s) {
         return launch(lanes_store_float4, s.grid, s.block, (float*)out, s.width(), 1, 0);
       }},
  };
  for (const WideShape& shape : kPowerOfTwoShapes)
    for (const Case& c : cases)
      expectSameAtEveryWidth(std::string(c.name) + ", " + shape.name, [&] {
        std::vector<uint32_t> out = filled(static_cast<size_t>(16) * shape.width() * shape.height());
        cudaError_t result = c.run(out.data(), shape);
        return std::make_pair(result, out);
      });

  // Fetches and surface writes: one span per group where the surface is as
  // wide as the grid; writes past a narrower one discarded or faulting.
  const Vec2i source(23, 11);
  CudaArray2D in;
  in.create(source);
  fillDistinct(in, source);
  cudaChannelFormatDesc desc = cudaCreateChannelDesc<float4>();
  lane_test_texture.normalized = 1;
  lane_test_texture.filterMode = cudaFilterModeLinear;
  lane_test_texture.addressMode[0] = lane_test_texture.addressMode[1] = cudaAddressModeWrap;
  ASSERT_EQ(cudaBindTextureToArray(&lane_test_texture, in.array, &desc), cudaSuccess);
  for (const WideShape& shape : kPowerOfTwoShapes)
    for (int narrower : {0, 9})
      for (int mode : {(int)cudaBoundaryModeZero, (int)cudaBoundaryModeTrap}) {
        const Vec2i target(shape.width() - narrower, shape.height());
        CudaArray2D out;
        out.create(target);
        ASSERT_EQ(cudaBindSurfaceToArray(&lane_test_surface, out.array, &desc), cudaSuccess);
        expectSameAtEveryWidth("fetch and surface write, " + std::to_string(narrower) + " texels narrower, mode " +
                                   std::to_string(mode) + ", " + shape.name,
                               [&] {
                                 std::memset(out.array->texels(), 0xA5, out.array->rowPitch() * target.y);
                                 cudaError_t result =
                                     launch(lanes_fetch_store, shape.grid, shape.block, source.x, source.y, 16, mode);
                                 return std::make_pair(result, rowsOf(out, target.y));
                               });
        out.release();
      }
  for (const WideShape& shape : kPowerOfTwoShapes) {
    const Vec2i target(shape.width(), shape.height());
    CudaArray2D out;
    out.create(target);
    ASSERT_EQ(cudaBindSurfaceToArray(&lane_test_surface, out.array, &desc), cudaSuccess);
    expectSameAtEveryWidth(std::string("components scaled, ") + shape.name, [&] {
      std::memset(out.array->texels(), 0xA5, out.array->rowPitch() * target.y);
      cudaError_t result = launch(lanes_fetch_scaled, shape.grid, shape.block, source.x, source.y, 0.75f);
      return std::make_pair(result, rowsOf(out, target.y));
    });
    out.release();
  }
  // The thread's column and byte offsets in other forms (see the test above):
  // blockIdx.x * blockDim.x + threadIdx.x is one texel a lane across blocks,
  // blockIdx.x * (blockDim.x + 1) + threadIdx.x is not.
  for (const WideShape& shape : kPowerOfTwoShapes) {
    const Vec2i target(shape.width(), shape.height());
    CudaArray2D out;
    out.create(target);
    ASSERT_EQ(cudaBindSurfaceToArray(&lane_test_surface, out.array, &desc), cudaSuccess);
    for (const auto& form : kIndexForms)
      expectSameAtEveryWidth(std::string("offsets ") + form.name + ", " + shape.name, [&] {
        std::memset(out.array->texels(), 0xA5, out.array->rowPitch() * target.y);
        cudaError_t result = launch(form.kernel, shape.grid, shape.block, source.x, source.y);
        return std::make_pair(result, rowsOf(out, target.y));
      });
    out.release();
  }
  in.release();
}

// Ranges of blocks that start and end inside a grid row or cross into the
// next, with groups across blocks: each group stops at its range's blocks.
// With blocks of 32 a row of a range that holds an odd count of them ends in a
// block of its own, which runs as 32 lanes: it must match the thread loop too.
TEST_F(LaneGroups, BlockRangesAcrossBlocksMatchTheThreadLoop) {
  struct Range {
    unsigned int first, count;
  };
  const WideShape narrowBlocks = kPowerOfTwoShapes[1];  // 5 x 3 blocks of 8 x 3
  const WideShape blocksOf32{"32 x 2 blocks, three to a row", dim3(3, 4, 1), dim3(32, 2, 1)};
  const struct {
    const WideShape& shape;
    std::vector<Range> ranges;
  } cases[] = {{narrowBlocks, {{0, 15}, {1, 3}, {3, 4}, {4, 2}, {7, 1}, {9, 6}}},
               {blocksOf32, {{0, 12}, {0, 1}, {1, 1}, {2, 1}, {0, 3}, {1, 2}, {1, 3}, {2, 5}, {4, 6}}}};
  for (const auto& c : cases)
    for (const Range& r : c.ranges)
      expectSameAtEveryWidth(std::string(c.shape.name) + ", blocks " + std::to_string(r.first) + " + " +
                                 std::to_string(r.count),
                             [&] {
                               const WideShape& shape = c.shape;
                               return runUniformVaryingOver(shape.grid, shape.block,
                                                            static_cast<size_t>(4) * shape.width() * shape.height(),
                                                            shape.width(), r.first, r.count);
                             });
}

// Some rows of threads of a range of blocks (the runtime's tasks when a grid
// has many rows), in blocks narrower than a group, as wide as one and with
// groups across blocks: lane groups run the same threads as the thread loop.
TEST_F(LaneGroups, ThreadRowRangesMatchTheThreadLoop) {
  struct Rows {
    unsigned int first, count, firstRow, rowCount;
  };
  const WideShape notPowerOfTwo{"13 x 3 blocks", kGrid, kBlock};
  const WideShape narrowBlocks = kPowerOfTwoShapes[1];  // 5 x 3 blocks of 8 x 3
  const WideShape blocksOf32{"32 x 2 blocks, three to a row", dim3(3, 4, 1), dim3(32, 2, 1)};
  const struct {
    const WideShape& shape;
    std::vector<Rows> rows;
  } cases[] = {{notPowerOfTwo, {{0, 9, 1, 2}, {3, 3, 2, 1}, {1, 4, 0, 1}}},
               {narrowBlocks, {{0, 15, 1, 2}, {5, 5, 2, 1}, {3, 4, 0, 2}}},
               {blocksOf32, {{0, 12, 1, 1}, {3, 6, 0, 1}, {1, 2, 1, 1}, {9, 3, 0, 2}}}};
  for (const auto& c : cases)
    for (const Rows& r : c.rows)
      expectSameAtEveryWidth(std::string(c.shape.name) + ", blocks " + std::to_string(r.first) + " + " +
                                 std::to_string(r.count) + ", rows " + std::to_string(r.firstRow) + " + " +
                                 std::to_string(r.rowCount),
                             [&] {
                               const WideShape& shape = c.shape;
                               return runUniformVaryingOver(shape.grid, shape.block,
                                                            static_cast<size_t>(4) * shape.width() * shape.height(),
                                                            shape.width(), r.first, r.count, r.firstRow, r.rowCount);
                             });
}

}  // namespace
