// The lane-group width the block entries of compiled kernels run at.  Chosen
// once from the CPU (8 lanes with AVX2, else 4); tests set it to compare the
// widths and the scalar thread loop.
#pragma once

namespace cuda {

// 0 (every kernel's scalar thread loop), 4, or 8 where the CPU has AVX2;
// returns the width now in force.  Not for use while a launch runs.
unsigned setLaneGroupWidth(unsigned width);
bool cpuRunsEightLanes();

}  // namespace cuda
