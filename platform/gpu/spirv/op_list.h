// The executor's ops, each listed once, under the family that executes it (one
// executor_*.cpp per family).  The OpKind enum, the op names, the dispatch
// switch and the operand counts of the footprint are made from these lists.
//
// X(name, operands): operands is how many operands an element-wise op reads,
// one row per result row or a broadcast row (unaryRows, binaryRows,
// ternaryRows); 0 for ops that read rows their own way (op_footprint.cpp).
// Internal to the SPIR-V executor.
#pragma once

// executor_arith.cpp: float and integer arithmetic, matrices
#define GPU_SPIRV_ARITH_OPS(X)                                                                       \
  X(FAdd, 2) X(FSub, 2) X(FMul, 2) X(FDiv, 2) X(FRem, 2) X(FMod, 2) X(FNeg, 1)                      \
  X(IAdd, 2) X(ISub, 2) X(IMul, 2) X(SDiv, 2) X(UDiv, 2) X(SRem, 2) X(SMod, 2) X(UMod, 2) X(SNeg, 1) \
  X(Dot, 0) X(MatrixTimesVector, 0) X(VectorTimesMatrix, 0) X(MatrixTimesMatrix, 0) X(Transpose, 0)  \
  X(OuterProduct, 0) X(FChain, 3)

// executor_logic.cpp: comparisons, logic, bit operations, select
#define GPU_SPIRV_LOGIC_OPS(X)                                                                        \
  X(FOrdEqual, 2) X(FOrdNotEqual, 2) X(FOrdLess, 2) X(FOrdGreater, 2) X(FOrdLessEqual, 2)             \
  X(FOrdGreaterEqual, 2)                                                                              \
  X(FUnordEqual, 2) X(FUnordNotEqual, 2) X(FUnordLess, 2) X(FUnordGreater, 2) X(FUnordLessEqual, 2)   \
  X(FUnordGreaterEqual, 2)                                                                            \
  X(IEqual, 2) X(INotEqual, 2) X(SLess, 2) X(SGreater, 2) X(SLessEqual, 2) X(SGreaterEqual, 2)        \
  X(ULess, 2) X(UGreater, 2) X(ULessEqual, 2) X(UGreaterEqual, 2)                                     \
  X(LogicalAnd, 2) X(LogicalOr, 2) X(LogicalEqual, 2) X(LogicalNotEqual, 2) X(LogicalNot, 1)          \
  X(IsNan, 1) X(IsInf, 1) X(Any, 0) X(All, 0)                                                         \
  X(BitAnd, 2) X(BitOr, 2) X(BitXor, 2) X(BitNot, 1) X(ShiftLeft, 2) X(ShiftRightLogical, 2)          \
  X(ShiftRightArithmetic, 2) X(BitCount, 1) X(BitReverse, 1) X(Select, 3)

// executor_convert.cpp
#define GPU_SPIRV_CONVERT_OPS(X) X(FToS, 1) X(FToU, 1) X(SToF, 1) X(UToF, 1)

// executor_composite.cpp: moves of rows
#define GPU_SPIRV_COMPOSITE_OPS(X) X(Copy, 0) X(MaskedCopy, 0) X(Broadcast, 0)

// executor_memory.cpp: constant buffers and dynamically indexed variables
#define GPU_SPIRV_MEMORY_OPS(X) \
  X(LoadUniform, 0) X(LoadUniformDynamic, 0) X(DynamicOffset, 0) X(LoadDynamic, 0) X(StoreDynamic, 0)

// executor_glsl450.cpp
#define GPU_SPIRV_GLSL450_OPS(X)                                                                      \
  X(Round, 1) X(RoundEven, 1) X(Trunc, 1) X(FAbs, 1) X(SAbs, 1) X(FSign, 1) X(SSign, 1) X(Floor, 1)   \
  X(Ceil, 1) X(Fract, 1)                                                                              \
  X(Radians, 1) X(Degrees, 1) X(Sin, 1) X(Cos, 1) X(Tan, 1) X(Asin, 1) X(Acos, 1) X(Atan, 1)          \
  X(Sinh, 1) X(Cosh, 1) X(Tanh, 1) X(Atan2, 2)                                                        \
  X(Pow, 2) X(Exp, 1) X(Log, 1) X(Exp2, 1) X(Log2, 1) X(Sqrt, 1) X(InverseSqrt, 1)                    \
  X(FMin, 2) X(UMin, 2) X(SMin, 2) X(FMax, 2) X(UMax, 2) X(SMax, 2) X(FClamp, 3) X(UClamp, 3)         \
  X(SClamp, 3) X(FMix, 3) X(Step, 2) X(SmoothStep, 3) X(Fma, 3)                                       \
  X(FindILsb, 1) X(FindSMsb, 1) X(FindUMsb, 1)                                                        \
  X(Length, 0) X(Distance, 0) X(Cross, 0) X(Normalize, 0) X(FaceForward, 0) X(Reflect, 0)             \
  X(Refract, 0)

// executor_derivative.cpp: differences within 2x2 quads
#define GPU_SPIRV_DERIVATIVE_OPS(X) \
  X(DPdxFine, 0) X(DPdyFine, 0) X(DPdxCoarse, 0) X(DPdyCoarse, 0) X(FwidthFine, 0) X(FwidthCoarse, 0)

// executor_image.cpp: the texture unit
#define GPU_SPIRV_IMAGE_OPS(X) X(ImageSample, 0) X(ImageFetch, 0) X(ImageQuerySize, 0) X(ImageQueryLevels, 0)

// executor_control.cpp: geometry output
#define GPU_SPIRV_GEOMETRY_OPS(X) X(EmitVertex, 0) X(EndPrimitive, 0)

// Every op, family by family, in OpKind's order.
#define GPU_SPIRV_OPS(X)                                                                              \
  GPU_SPIRV_ARITH_OPS(X) GPU_SPIRV_LOGIC_OPS(X) GPU_SPIRV_CONVERT_OPS(X) GPU_SPIRV_COMPOSITE_OPS(X)   \
  GPU_SPIRV_MEMORY_OPS(X) GPU_SPIRV_GLSL450_OPS(X) GPU_SPIRV_DERIVATIVE_OPS(X) GPU_SPIRV_IMAGE_OPS(X) \
  GPU_SPIRV_GEOMETRY_OPS(X)
