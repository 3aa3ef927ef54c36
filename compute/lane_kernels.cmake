# Lane-group kernels: a device module compiled a second time, by clang and the
# lane compiler (tools/kernel_lanes), into functions that run 64 or 32
# (AVX-512), 32 or 8 (AVX2), or 16 or 4 (SSE2) threads of a row as one vector.
# Build-time only: clang, the LLVM 15 libraries the tool links and llc run on the
# build host; the objects they emit are ordinary objects of the target (x86-64 or
# i386), and nothing of LLVM links into the program.
#
# quendle_lane_kernels(<target> <source.cu>) adds, for 64 (groups across blocks)
# and 32 lanes with AVX-512 (x86-64 only: the 32-bit build's pointers are null),
# 32 and 8 lanes with AVX2 and 16 and 4 (baseline SSE2), an object defining
# <kernel>_lanes64_avx512 / _lanes32_avx512 / _lanes32 / _lanes16 / _lanes8 /
# _lanes4 for every kernel of the module, and
# defines CUDA_LANE_KERNELS for the module's own compile so its host code runs
# them.  Without the compiler chain the module keeps its scalar thread loops.
include_guard(GLOBAL)
option(QUENDLE_LANE_KERNELS "Compile the device modules' kernels into lane-group functions" ON)
set(QUENDLE_LLVM_PREFIX /usr/lib/llvm-15 CACHE PATH "LLVM 15 installation the lane compiler builds with")

# Seen by every folder that calls quendle_lane_kernels (the tests' modules too).
set(QUENDLE_LANE_CLANG ${QUENDLE_LLVM_PREFIX}/bin/clang CACHE INTERNAL "")
set(QUENDLE_LANE_LLC ${QUENDLE_LLVM_PREFIX}/bin/llc CACHE INTERNAL "")
set(QUENDLE_LANE_LLVM_DIR ${QUENDLE_LLVM_PREFIX}/lib/cmake/llvm CACHE INTERNAL "")
set(QUENDLE_LANE_TOOL ${CMAKE_BINARY_DIR}/kernel_lanes/kernel_lanes CACHE INTERNAL "")
set(QUENDLE_LANE_KERNELS_BUILT ${QUENDLE_LANE_KERNELS} CACHE INTERNAL "")
if(QUENDLE_LANE_KERNELS AND NOT (EXISTS ${QUENDLE_LANE_CLANG} AND EXISTS ${QUENDLE_LANE_LLC}
                                 AND EXISTS ${QUENDLE_LANE_LLVM_DIR}/LLVMConfig.cmake))
  message(WARNING "compute: clang-15 and llvm-15-dev not found under ${QUENDLE_LLVM_PREFIX} "
                  "(scripts/setup.sh installs them); kernels run as scalar thread loops")
  set(QUENDLE_LANE_KERNELS_BUILT OFF CACHE INTERNAL "")
endif()

if(QUENDLE_LANE_KERNELS_BUILT)
  include(ExternalProject)
  # Its own project, built for the build host whatever this build's target is.
  ExternalProject_Add(kernel_lanes_tool
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/kernel_lanes
    BINARY_DIR ${CMAKE_BINARY_DIR}/kernel_lanes
    CMAKE_ARGS -DLLVM_DIR=${QUENDLE_LANE_LLVM_DIR} -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${QUENDLE_LANE_TOOL})
endif()

function(quendle_lane_kernels target source)
  if(NOT QUENDLE_LANE_KERNELS_BUILT)
    return()
  endif()
  get_filename_component(module ${source} NAME_WE)
  get_filename_component(source_path ${source} ABSOLUTE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/lane_kernels)
  file(MAKE_DIRECTORY ${dir})
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(arch_flags -m32 -msse2 -mfpmath=sse)
  else()
    set(arch_flags)
  endif()
  # Floats as in the scalar kernels: no contraction into fused multiply-adds,
  # exact divides, IEEE semantics.
  set(front_end ${QUENDLE_LANE_CLANG} -x c++ -std=c++20 -O2 -Xclang -disable-llvm-passes -ffp-contract=off
      -fno-fast-math -fshort-wchar -DCUDA_LANE_COMPILER_IR -I${PROJECT_SOURCE_DIR}/platform/include
      -I${PROJECT_SOURCE_DIR}/platform)
  set(objects)
  # Each build: lanes, instruction set, the suffix of its files.
  foreach(build 64:avx512:.avx512 32:avx512:.avx512 32:avx2: 16:sse2: 8:avx2: 4:sse2:)
    string(REPLACE ":" ";" build ${build})
    list(GET build 0 lanes)
    list(GET build 1 isa)
    list(LENGTH build parts)
    set(suffix)
    if(parts EQUAL 3)
      list(GET build 2 suffix)
    endif()
    set(tool_flags --lanes ${lanes} --isa ${isa})
    if(isa STREQUAL "avx512")
      # Two registers per value of 32 lanes; masks in mask registers.  Prefetches
      # for writing (prfchw): every CPU with AVX-512 has them, and they are hints.
      set(isa_flags -mavx2 -mavx512f -mavx512vl -mavx512bw -mavx512dq -mprfchw)
      if(CMAKE_SIZEOF_VOID_P EQUAL 4)  # eight vector registers: not built, its pointers null
        list(APPEND tool_flags --no-code)
      endif()
    elseif(isa STREQUAL "avx2")
      set(isa_flags -mavx2)
    else()
      set(isa_flags)
    endif()
    set(base ${dir}/${module}.lanes${lanes}${suffix})
    add_custom_command(OUTPUT ${base}.o
      COMMAND ${front_end} ${arch_flags} ${isa_flags} -MD -MF ${base}.d -MT ${base}.o -S -emit-llvm ${source_path}
              -o ${base}.ll
      COMMAND ${QUENDLE_LANE_TOOL} ${tool_flags} --module ${module} ${base}.ll ${base}.bc
      COMMAND ${QUENDLE_LANE_LLC} -O2 -filetype=obj -relocation-model=pic ${base}.bc -o ${base}.o
      DEPENDS ${source_path} kernel_lanes_tool ${QUENDLE_LANE_TOOL}
      DEPFILE ${base}.d
      COMMENT "Lane compiler: ${module}, ${lanes} lanes (${isa})"
      VERBATIM)
    list(APPEND objects ${base}.o)
  endforeach()
  set_source_files_properties(${objects} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  target_sources(${target} PRIVATE ${objects})
  set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS CUDA_LANE_KERNELS)
endfunction()
