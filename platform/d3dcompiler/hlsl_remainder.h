// HLSL's remainders take the sign of the dividend (fmod, and % on floats and
// signed integers truncate like C), but the front end emits SPIR-V's OpFMod and
// OpSMod, which take the divisor's sign.  This pass turns them into OpFRem and
// OpSRem.  Internal to the shader compiler.
#pragma once

#include <cstdint>
#include <vector>

namespace d3dc {

void useDividendSignRemainders(std::vector<uint32_t>& spirv);

}  // namespace d3dc
