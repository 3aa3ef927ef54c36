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

// FChain computes g(f(a, b), c), or g(c, f(a, b)), lane by lane without
// writing f's result: two float ops of an element-wise pair (pair_fusion.h).
// aux holds f and g (ChainStep), the side of g that f's result takes, and
// whether f's or g's divisor is a uniform row (as kUniformDivisor).
enum ChainStep : uint32_t { kChainAdd, kChainSub, kChainMul, kChainDiv };
constexpr uint32_t kChainSecondShift = 2;
constexpr uint32_t kChainIntoRight = 1u << 4;          // g(c, f(a, b))
constexpr uint32_t kChainFirstUniformDivisor = 1u << 5;
constexpr uint32_t kChainSecondUniformDivisor = 1u << 6;  // g divides by c

struct Op {
  OpKind kind;
  uint8_t aStep = 1, bStep = 1, cStep = 1;  // 1: one row per result row; 0: broadcast row
  uint16_t rows = 1;                         // result rows processed
  uint32_t dst = 0;
  uint32_t a = 0, b = 0, c = 0;
  uint32_t aux = 0;  // an immediate or an index into one of the program's side tables
};

}  // namespace gpu::spirv
