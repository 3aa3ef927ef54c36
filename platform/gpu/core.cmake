# platform::gpu: texel formats, images, bulk row copies, the texture unit and the worker pool.
add_library(platform_gpu STATIC
  ${CMAKE_CURRENT_LIST_DIR}/format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/row_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/texture_unit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/worker_pool.cpp)
add_library(platform::gpu ALIAS platform_gpu)
target_link_libraries(platform_gpu PUBLIC platform::internal Threads::Threads)
