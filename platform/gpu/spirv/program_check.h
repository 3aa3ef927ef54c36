// The last step of analysis: every register row a compiled program reads or
// writes lies inside its register file, every index into its tables is in
// range.  Whatever a damaged module made of the program, execution then stays
// inside its own memory.  Internal to the SPIR-V executor.
#pragma once

#include <string>

#include "program.h"

namespace gpu::spirv {

bool checkProgram(const Program& program, std::string& error);

}  // namespace gpu::spirv
