// The lane-group build the block entries of compiled kernels run: a width and
// the instruction set it was compiled for.  Chosen once from the CPU (64 lanes
// across blocks with AVX-512 where the 64-bit program may use it, else 32 with
// AVX2, else 16);
// tests set each build in turn to compare them and the scalar thread loop.
#pragma once

namespace cuda {

enum class LaneIsa : unsigned char { Sse2, Avx2, Avx512 };

// 0 (every kernel's scalar thread loop), 4, 16, or 8 and 32 where the CPU has
// AVX2 (else 4 and 16), 64 where it has AVX-512 (else 32), each in the best
// instruction set the CPU has for it; returns the width now in force.  Not for
// use while a launch runs.
unsigned setLaneGroupWidth(unsigned width);
// A width in the given instruction set: 4 and 16 lanes SSE2, 8 and 32 AVX2, 32
// and 64 (groups across blocks) AVX-512.  False, and nothing changed, where
// there is no such build or the CPU cannot run it.
bool setLaneGroups(unsigned width, LaneIsa isa);
// The width chosen from the CPU.
unsigned defaultLaneGroupWidth();
// The instruction set of the build in force.
LaneIsa laneGroupIsa();
bool cpuRunsAvx2LaneGroups();
// avx512f, vl, bw and dq, in the 64-bit program only (the 32-bit one has no
// AVX-512 build).
bool cpuRunsAvx512LaneGroups();

}  // namespace cuda
