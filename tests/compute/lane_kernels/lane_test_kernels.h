// Host-side declarations of the lane compiler's test module (lane_test_kernels.cu).
#pragma once

#include <cuda_runtime.h>

// Gives host code the kernel prototypes, the texture and surface references, and the lane-group
// entry pointers of one test module. The kernel list macro drives everything generated per kernel:
// here it expands into the entry declarations, and the host stub expands it again for the image
// table and the registration calls. The prototypes have to come before the first expansion,
// because each entry's type is computed from its kernel's signature.
extern texture<float4, 2, cudaReadModeElementType> lane_test_texture;
extern surface<void, 2> lane_test_surface;

// A signature here also fixes the type of that kernel's lane-group entries through
// decltype(&kernel). Names must stay free of overloads, since &kernel would otherwise be
// ambiguous.
void lanes_uniform_varying(float* out, int width, float scale);
void lanes_varying_branch(float* out, int width, int height);
void lanes_guarded_divide(int* out, int width, int zeroAt);
void lanes_table(float* out, const float* table, int width, int count);
void lanes_uniform_divisor(float* out, const float* dividends, int width, int count, float divisor);
void lanes_fetch_store(int width, int height, int step, int mode);
void lanes_fetch_scaled(int width, int height, float s);
void lanes_store_with_gaps(int width, int height, int gap);
void lanes_fetch_loop(int width, int height, int mode);
void lanes_store_two_rows(int width, int height);
void lanes_store_upward(int width, int height);
void lanes_store_shifted(int width, int height, int dx, int dy);
void lanes_store_at_shifted_column(int width, int height);
void lanes_store_at_texels_on(int width, int height);
void lanes_store_at_backwards(int width, int height);
void lanes_store_at_two_apart(int width, int height);
void lanes_store_at_gaps_between_blocks(int width, int height);
void lanes_store_float4(float* out, int width, int step, int skip);
void lanes_store_three_and_apart(float* out, int width, int step);
void lanes_varying_loop(float* out, int width);
void lanes_loop_masked_faults(int* out, const float* table, int width);
void lanes_loop_break(float* out, int width, int limit);
void lanes_loop_branch(int* out, int width);
void lanes_nested_loops(float* out, int width, int rows);
void lanes_uniform_loop(float* out, const float* table, int width, int count);
void lanes_loop_store(int* out, int width);
void lanes_loop_search(int* out, int width, int rounds);
void lanes_irreducible_loop(float* out, int width, int count);
void lanes_unknown_call(float* out, int width);

// A kernel that is declared above but left out of this list gets no entry declarations, no image
// row and no registration. X receives the bare name, so users can both paste it into identifiers
// and turn it into a string.
#define LANE_TEST_KERNELS(X)                                                                                \
  X(lanes_uniform_varying) X(lanes_varying_branch) X(lanes_guarded_divide) X(lanes_table)                   \
  X(lanes_uniform_divisor) X(lanes_fetch_store) X(lanes_fetch_scaled) X(lanes_store_with_gaps) X(lanes_fetch_loop)                \
  X(lanes_varying_loop) X(lanes_loop_masked_faults) X(lanes_loop_break) X(lanes_loop_branch)                \
  X(lanes_nested_loops) X(lanes_uniform_loop) X(lanes_loop_store) X(lanes_loop_search)                      \
  X(lanes_store_two_rows) X(lanes_store_upward) X(lanes_store_shifted) X(lanes_store_float4) X(lanes_store_three_and_apart) X(lanes_irreducible_loop) X(lanes_unknown_call) \
  X(lanes_store_at_shifted_column) X(lanes_store_at_texels_on) X(lanes_store_at_backwards) X(lanes_store_at_two_apart) \
  X(lanes_store_at_gaps_between_blocks)

// Each kernel's lane-group functions, as the lane compiler defines them (null
// where it refused the kernel).
#define LANE_TEST_ENTRIES(kernel)                                                      \
  extern "C" const cudaLaneEntryOf<decltype(&kernel)>::type kernel##_lanes64_avx512; \
  extern "C" const cudaLaneEntryOf<decltype(&kernel)>::type kernel##_lanes32_avx512; \
  extern "C" const cudaLaneEntryOf<decltype(&kernel)>::type kernel##_lanes32;        \
  extern "C" const cudaLaneEntryOf<decltype(&kernel)>::type kernel##_lanes16;        \
  extern "C" const cudaLaneEntryOf<decltype(&kernel)>::type kernel##_lanes8;         \
  extern "C" const cudaLaneEntryOf<decltype(&kernel)>::type kernel##_lanes4;
// Expands to six declarations per kernel; lanes_table, for example, yields
// lanes_table_lanes64_avx512 down to lanes_table_lanes4. The explicit extern matters because a
// const object at namespace scope would otherwise have internal linkage and never bind to the
// definitions made elsewhere.
LANE_TEST_KERNELS(LANE_TEST_ENTRIES)
#undef LANE_TEST_ENTRIES
