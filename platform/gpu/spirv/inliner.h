// Inlining of function calls at analysis, by SPIRV-Tools' own passes, so the
// program builder only ever sees one function.  Internal to the SPIR-V executor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module_parser.h"

namespace gpu::spirv {

bool hasFunctionCalls(const Module& module);

// The module with every call inlined; false with a message if that fails.
bool inlineFunctionCalls(const uint32_t* words, size_t wordCount, std::vector<uint32_t>& out, std::string& error);

}  // namespace gpu::spirv
