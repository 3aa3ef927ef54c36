# Tests of the draw pipeline: pixel tests on small targets with C++ test-double shaders.
if(TARGET platform::gpu_pipeline)
  add_executable(gpu_pipeline_tests
    ${CMAKE_CURRENT_LIST_DIR}/pipeline_coverage_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pipeline_primitives_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pipeline_output_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pipeline_interpolation_test.cpp)
  target_link_libraries(gpu_pipeline_tests PRIVATE platform::gpu_pipeline GTest::gtest_main)
  gtest_discover_tests(gpu_pipeline_tests)
endif()
