// The executor's own instruction set: what analysis compiles a SPIR-V function
// into.  Internal to the SPIR-V executor.
//
// Every operand is a register row resolved at analysis; a value of n scalar
// components occupies n consecutive rows, each row one 32-bit word per lane.
// Element-wise ops process `rows` rows; an operand whose step is 0 is a scalar
// broadcast over all rows (VectorTimesScalar, a scalar clamp bound, ...).
#pragma once

#include <cstdint>

namespace gpu::spirv {

// Grouped by the family that executes them (one executor_*.cpp per group).
enum class OpKind : uint16_t {
  // executor_arith.cpp: float and integer arithmetic, matrices
  FAdd, FSub, FMul, FDiv, FRem, FMod, FNeg,
  IAdd, ISub, IMul, SDiv, UDiv, SRem, SMod, UMod, SNeg,
  Dot, MatrixTimesVector, VectorTimesMatrix, MatrixTimesMatrix, Transpose, OuterProduct,
  // executor_logic.cpp: comparisons, logic, bit operations, select
  FOrdEqual, FOrdNotEqual, FOrdLess, FOrdGreater, FOrdLessEqual, FOrdGreaterEqual,
  FUnordEqual, FUnordNotEqual, FUnordLess, FUnordGreater, FUnordLessEqual, FUnordGreaterEqual,
  IEqual, INotEqual, SLess, SGreater, SLessEqual, SGreaterEqual,
  ULess, UGreater, ULessEqual, UGreaterEqual,
  LogicalAnd, LogicalOr, LogicalEqual, LogicalNotEqual, LogicalNot,
  IsNan, IsInf, Any, All,
  BitAnd, BitOr, BitXor, BitNot, ShiftLeft, ShiftRightLogical, ShiftRightArithmetic,
  BitCount, BitReverse, Select,
  // executor_convert.cpp
  FToS, FToU, SToF, UToF,
  // executor_composite.cpp: moves of rows
  Copy, MaskedCopy, Broadcast,
  // executor_memory.cpp: constant buffers and dynamically indexed variables
  LoadUniform, LoadUniformDynamic, DynamicOffset, LoadDynamic, StoreDynamic,
  // executor_glsl450.cpp
  Round, RoundEven, Trunc, FAbs, SAbs, FSign, SSign, Floor, Ceil, Fract,
  Radians, Degrees, Sin, Cos, Tan, Asin, Acos, Atan, Sinh, Cosh, Tanh, Atan2,
  Pow, Exp, Log, Exp2, Log2, Sqrt, InverseSqrt,
  FMin, UMin, SMin, FMax, UMax, SMax, FClamp, UClamp, SClamp, FMix, Step, SmoothStep, Fma,
  FindILsb, FindSMsb, FindUMsb,
  Length, Distance, Cross, Normalize, FaceForward, Reflect, Refract,
  // executor_derivative.cpp: differences within 2x2 quads
  DPdxFine, DPdyFine, DPdxCoarse, DPdyCoarse, FwidthFine, FwidthCoarse,
  // executor_image.cpp: the texture unit
  ImageSample, ImageFetch, ImageQuerySize, ImageQueryLevels,
  // executor_control.cpp: geometry output
  EmitVertex, EndPrimitive,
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
