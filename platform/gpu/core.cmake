# platform::gpu: texel formats, images, bulk row copies, the texture unit and the worker pool.
add_library(platform_gpu STATIC
  ${CMAKE_CURRENT_LIST_DIR}/format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mip_generation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/row_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/texture_unit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/texture_lanes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/texture_lanes_sse2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/texture_lanes_avx2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/worker_pool.cpp)
add_library(platform::gpu ALIAS platform_gpu)
target_link_libraries(platform_gpu PUBLIC platform::internal Threads::Threads)
# The lane-group kernels never contract a * b + c into one rounding, so every
# instruction set gives the scalar path's floats; the AVX2 ones are entered only
# after a CPU check.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/texture_lanes_sse2.cpp
  PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/texture_lanes_avx2.cpp
  PROPERTIES COMPILE_OPTIONS "-mavx2;-ffp-contract=off")
