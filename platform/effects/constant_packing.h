// Writes effect variable values into a constant buffer as a shader's
// reflection lays it out (HLSL packing).  Internal.
#pragma once

#include <cstdint>
#include <vector>

#include "d3dcompiler/shader_container.h"

namespace fx {

// Writes value (tightly packed floats/ints; a matrix row after row, as row-vector
// code reads it) into buffer at the member's place.  Writes never leave the
// buffer: a member that does not fit is cut at the buffer's end.
void packMember(const d3dc::ConstantBufferMember& member, const std::vector<uint8_t>& value,
                std::vector<uint8_t>& buffer);

}  // namespace fx
