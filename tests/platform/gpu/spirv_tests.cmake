# Tests of the SPIR-V executor, run on known inputs: modules in SPIR-V assembly
# where a test is about what the executor does with given SPIR-V, HLSL compiled
# by the shader compiler where it is about the route from HLSL.
add_executable(gpu_spirv_tests
  ${CMAKE_CURRENT_LIST_DIR}/spirv_arith_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spirv_control_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spirv_matrix_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spirv_image_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spirv_program_passes_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spirv_lane_isa_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spirv_geometry_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spirv_reject_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spirv_assembly_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spirv_damage_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spirv_words_test.cpp)
target_link_libraries(gpu_spirv_tests PRIVATE platform::gpu_spirv platform::d3dcompiler SPIRV-Tools GTest::gtest_main)
gtest_discover_tests(gpu_spirv_tests NO_PRETTY_VALUES)
