# Toolchain for the 32-bit deliverable (Quendle): 32-bit x86 Linux, built on an
# x86-64 machine with the host's GCC in -m32 mode and Debian's multiarch i386
# libraries in /usr/lib/i386-linux-gnu.  scripts/setup.sh installs them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# SSE2 is the 32-bit x86 baseline the program is made for: the software GPU's
# SIMD paths need it, and floats are then computed in SSE registers as in the
# 64-bit build (not in the x87's 80-bit ones), so both give the same pixels.
set(QUENDLE_I386_FLAGS "-m32 -msse2 -mfpmath=sse")
set(CMAKE_C_FLAGS_INIT "${QUENDLE_I386_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${QUENDLE_I386_FLAGS}")

# The compiler's own search dirs in -m32 mode name no multiarch triplet, so it is
# given here: find_package and find_library then look in lib/i386-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_C_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_CXX_LIBRARY_ARCHITECTURE i386-linux-gnu)

# glslang and SPIRV-Tools for i386 are unpacked beside the build rather than
# installed (their packages cannot be installed for two architectures at once);
# their CMake packages are relocatable, so that prefix is searched first.
if(NOT QUENDLE_I386_DEPS)
  get_filename_component(QUENDLE_I386_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/i386-deps/usr" ABSOLUTE)
endif()
set(QUENDLE_I386_DEPS "${QUENDLE_I386_DEPS}" CACHE PATH "Prefix of the unpacked i386 glslang and SPIRV-Tools")
list(APPEND CMAKE_PREFIX_PATH "${QUENDLE_I386_DEPS}")
# try_compile projects read this file again; they need the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUENDLE_I386_DEPS)
# glslang's package names SPIRV-Tools libraries by plain name (-lSPIRV-Tools), so
# the linker searches the prefix too.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-m32 -L${QUENDLE_I386_DEPS}/lib/i386-linux-gnu")
endforeach()

# This is a cross build to CMake, which then runs none of the built programs (the
# effect and icon compilers, test discovery) unless an emulator is named.  An
# x86-64 Linux kernel runs i386 programs itself; env just starts them.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env)

# No x86-64 library may be picked up by mistake: keep find_library and
# find_path out of the 64-bit library folders.
list(APPEND CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu /usr/lib64 /lib64)

# pkg-config, where a find module uses it, reads the i386 .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${QUENDLE_I386_DEPS}/lib/i386-linux-gnu/pkgconfig:/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
