# Tests of the gpu core: formats, images, bulk row copies, the texture unit, the worker pool.
add_executable(gpu_core_tests
  ${CMAKE_CURRENT_LIST_DIR}/core_format_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_image_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_mip_generation_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_row_copy_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_texture_unit_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_texture_lanes_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_worker_pool_test.cpp)
target_link_libraries(gpu_core_tests PRIVATE platform::gpu GTest::gtest_main)
gtest_discover_tests(gpu_core_tests NO_PRETTY_VALUES)

# The pool again with one thread and with two, whatever the machine has: the split
# of tasks into bands and the taking over of a stalled band depend on the count.
# Only where the machine has taskset to give a process fewer CPUs.
find_program(TASKSET_PROGRAM taskset)
if(TASKSET_PROGRAM)
  foreach(cpus IN ITEMS 0 0,1)
    string(REPLACE "," "_" suffix "${cpus}")
    add_test(NAME WorkerPool.OnCpus_${suffix}
             COMMAND ${TASKSET_PROGRAM} -c ${cpus} $<TARGET_FILE:gpu_core_tests> --gtest_filter=WorkerPool.*)
  endforeach()
endif()
