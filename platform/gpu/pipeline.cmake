# platform::gpu_pipeline: the draw pipeline of the software GPU (pipeline.h).
add_library(platform_gpu_pipeline STATIC
  ${CMAKE_CURRENT_LIST_DIR}/draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_assembler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vertex_processing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/primitive_assembly.cpp
  ${CMAKE_CURRENT_LIST_DIR}/geometry_processing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clipper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/primitive_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rasterizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_rasterizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interpolation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_merger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_rows_avx2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clear.cpp
)
add_library(platform::gpu_pipeline ALIAS platform_gpu_pipeline)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/output_rows_avx2.cpp
  PROPERTIES COMPILE_OPTIONS "-mavx2;-mno-fma;-ffp-contract=off")
# Over the core (formats, images, texture unit, worker pool) and the executor.
target_link_libraries(platform_gpu_pipeline PUBLIC platform::internal platform::gpu platform::gpu_spirv Threads::Threads)
