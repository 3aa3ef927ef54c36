# Tests of the gpu core: formats, images, bulk row copies, the texture unit, the worker pool.
add_executable(gpu_core_tests
  ${CMAKE_CURRENT_LIST_DIR}/core_format_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_image_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_row_copy_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_texture_unit_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_texture_lanes_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_worker_pool_test.cpp)
target_link_libraries(gpu_core_tests PRIVATE platform::gpu GTest::gtest_main)
gtest_discover_tests(gpu_core_tests)
