// SPIR-V optimisation for the executor: legalisation of glslang's HLSL output
// (always needed), then, unless disabled, the performance passes (inlining,
// scalar replacement, dead-code removal, ...).  Reflection-only decorations
// are stripped at the end; names (OpName) are kept.
// Internal to the shader compiler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace d3dc {

bool optimizeSpirv(std::vector<uint32_t>& words, bool performancePasses, std::string& error);

// Validates a module as the executor will receive it.
bool validateSpirv(const std::vector<uint32_t>& words, std::string& error);

}  // namespace d3dc
