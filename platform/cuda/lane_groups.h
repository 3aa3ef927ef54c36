// The lane-group width the block entries of compiled kernels run at.  Chosen
// once from the CPU (32 lanes with AVX2, else 16); tests set it to compare the
// widths and the scalar thread loop.
#pragma once

namespace cuda {

// 0 (every kernel's scalar thread loop), 4, 16, or 8 and 32 where the CPU has
// AVX2 (else 4 and 16); returns the width now in force.  Not for use while a
// launch runs.
unsigned setLaneGroupWidth(unsigned width);
// The width chosen from the CPU.
unsigned defaultLaneGroupWidth();
bool cpuRunsAvx2LaneGroups();

}  // namespace cuda
