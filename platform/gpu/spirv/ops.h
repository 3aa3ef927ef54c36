// The executor's own instruction set: what analysis compiles a SPIR-V function
// into.  Internal to the SPIR-V executor.
//
// Every operand is a register row resolved at analysis; a value of n scalar
// components occupies n consecutive rows, each row one 32-bit word per lane.
// Element-wise ops process `rows` rows; an operand whose step is 0 is a scalar
// broadcast over all rows (VectorTimesScalar, a scalar clamp bound, ...).
#pragma once

#include <cstdint>

#include "op_list.h"

namespace gpu::spirv {

// In the order of op_list.h, family by family.
enum class OpKind : uint16_t {
#define GPU_SPIRV_OP_ENUM(name, operands) name,
  GPU_SPIRV_OPS(GPU_SPIRV_OP_ENUM)
#undef GPU_SPIRV_OP_ENUM
  Count
};

const char* opKindName(OpKind kind);

// FDiv's aux: the divisor's rows are uniform rows (the same word in every
// lane), so the division may look at one lane to pick its way.
constexpr uint32_t kUniformDivisor = 1;

struct Op {
  OpKind kind;
  uint8_t aStep = 1, bStep = 1, cStep = 1;  // 1: one row per result row; 0: broadcast row
  uint16_t rows = 1;                         // result rows processed
  uint32_t dst = 0;
  uint32_t a = 0, b = 0, c = 0;
  uint32_t aux = 0;  // an immediate or an index into one of the program's side tables
};

}  // namespace gpu::spirv
