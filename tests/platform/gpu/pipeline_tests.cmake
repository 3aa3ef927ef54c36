# Tests of the draw pipeline: pixel tests on small targets with C++ test-double shaders.
add_executable(gpu_pipeline_tests
  ${CMAKE_CURRENT_LIST_DIR}/pipeline_coverage_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline_primitives_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline_output_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline_interpolation_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline_merger_test.cpp)
target_link_libraries(gpu_pipeline_tests PRIVATE platform::gpu_pipeline GTest::gtest_main)
gtest_discover_tests(gpu_pipeline_tests NO_PRETTY_VALUES)

# The same pipeline with real shaders: HLSL through the shader compiler and the executor.
add_executable(gpu_pipeline_hlsl_tests ${CMAKE_CURRENT_LIST_DIR}/pipeline_hlsl_test.cpp)
target_link_libraries(gpu_pipeline_hlsl_tests PRIVATE
  platform::gpu_pipeline platform::gpu_spirv platform::d3dcompiler GTest::gtest_main)
gtest_discover_tests(gpu_pipeline_hlsl_tests NO_PRETTY_VALUES)
