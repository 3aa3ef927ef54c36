// Analysis: turns a parsed SPIR-V module into a Program, or rejects it with a
// message naming the first thing the executor does not support.  Internal to
// the SPIR-V executor.
#pragma once

#include <string>

#include "module_parser.h"
#include "program.h"

namespace gpu::spirv {

bool buildProgram(const Module& module, Program& program, std::string& error);

}  // namespace gpu::spirv
