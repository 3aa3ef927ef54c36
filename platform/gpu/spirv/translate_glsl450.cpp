// Translation of GLSL.std.450 extended instructions (executor_glsl450.cpp);
// instructions of NonSemantic sets are dropped.
#include <glslang/SPIRV/GLSL.std.450.h>

#include "function_translator.h"

namespace gpu::spirv::analysis {

// Maps an extended instruction number to an op kind and an operand count, and lets elementwise
// emit the op. Instructions of ignored sets are dropped before that, and those of other unknown
// sets fail. Ops that work on whole vectors, rather than on one component at a time, are patched
// afterwards with operand steps and, where the result does not show it, the vector's length.
bool FunctionTranslator::translateExtInst(const Instruction& inst) {
  if (!need(inst, 4)) return false;
  uint32_t set = inst.operand(2), number = inst.operand(3);
  // Returning here leaves the result id undefined, which is fine as long as nothing but other
  // dropped instructions refers to it. The test must come before the one for glslSet_, which would
  // refuse the set.
  if (validId(set) && ignoredSets_[set]) return true;
  if (set != glslSet_) return failOp(inst, "unknown instruction set");
  // vectorAux marks ops that reduce a vector to one row and so need the vector's length in aux.
  struct Entry { OpKind kind; int operands; bool vectorAux; };
  Entry e{OpKind::Count, 0, false};
  switch (number) {
    case GLSLstd450Round: e = {OpKind::Round, 1, false}; break;
    case GLSLstd450RoundEven: e = {OpKind::RoundEven, 1, false}; break;
    case GLSLstd450Trunc: e = {OpKind::Trunc, 1, false}; break;
    case GLSLstd450FAbs: e = {OpKind::FAbs, 1, false}; break;
    case GLSLstd450SAbs: e = {OpKind::SAbs, 1, false}; break;
    case GLSLstd450FSign: e = {OpKind::FSign, 1, false}; break;
    case GLSLstd450SSign: e = {OpKind::SSign, 1, false}; break;
    case GLSLstd450Floor: e = {OpKind::Floor, 1, false}; break;
    case GLSLstd450Ceil: e = {OpKind::Ceil, 1, false}; break;
    case GLSLstd450Fract: e = {OpKind::Fract, 1, false}; break;
    case GLSLstd450Radians: e = {OpKind::Radians, 1, false}; break;
    case GLSLstd450Degrees: e = {OpKind::Degrees, 1, false}; break;
    case GLSLstd450Sin: e = {OpKind::Sin, 1, false}; break;
    case GLSLstd450Cos: e = {OpKind::Cos, 1, false}; break;
    case GLSLstd450Tan: e = {OpKind::Tan, 1, false}; break;
    case GLSLstd450Asin: e = {OpKind::Asin, 1, false}; break;
    case GLSLstd450Acos: e = {OpKind::Acos, 1, false}; break;
    case GLSLstd450Atan: e = {OpKind::Atan, 1, false}; break;
    case GLSLstd450Sinh: e = {OpKind::Sinh, 1, false}; break;
    case GLSLstd450Cosh: e = {OpKind::Cosh, 1, false}; break;
    case GLSLstd450Tanh: e = {OpKind::Tanh, 1, false}; break;
    case GLSLstd450Atan2: e = {OpKind::Atan2, 2, false}; break;
    case GLSLstd450Pow: e = {OpKind::Pow, 2, false}; break;
    case GLSLstd450Exp: e = {OpKind::Exp, 1, false}; break;
    case GLSLstd450Log: e = {OpKind::Log, 1, false}; break;
    case GLSLstd450Exp2: e = {OpKind::Exp2, 1, false}; break;
    case GLSLstd450Log2: e = {OpKind::Log2, 1, false}; break;
    case GLSLstd450Sqrt: e = {OpKind::Sqrt, 1, false}; break;
    case GLSLstd450InverseSqrt: e = {OpKind::InverseSqrt, 1, false}; break;
    // Both variants share one op. They differ in SPIR-V only for NaN: NMin returns the other
    // operand, FMin leaves the choice open. The op's NaN handling therefore matters to NMin, and
    // likewise to NMax and NClamp below.
    case GLSLstd450FMin: case GLSLstd450NMin: e = {OpKind::FMin, 2, false}; break;
    case GLSLstd450UMin: e = {OpKind::UMin, 2, false}; break;
    case GLSLstd450SMin: e = {OpKind::SMin, 2, false}; break;
    case GLSLstd450FMax: case GLSLstd450NMax: e = {OpKind::FMax, 2, false}; break;
    case GLSLstd450UMax: e = {OpKind::UMax, 2, false}; break;
    case GLSLstd450SMax: e = {OpKind::SMax, 2, false}; break;
    case GLSLstd450FClamp: case GLSLstd450NClamp: e = {OpKind::FClamp, 3, false}; break;
    case GLSLstd450UClamp: e = {OpKind::UClamp, 3, false}; break;
    case GLSLstd450SClamp: e = {OpKind::SClamp, 3, false}; break;
    case GLSLstd450FMix: e = {OpKind::FMix, 3, false}; break;
    case GLSLstd450Step: e = {OpKind::Step, 2, false}; break;
    case GLSLstd450SmoothStep: e = {OpKind::SmoothStep, 3, false}; break;
    case GLSLstd450Fma: e = {OpKind::Fma, 3, false}; break;
    case GLSLstd450FindILsb: e = {OpKind::FindILsb, 1, false}; break;
    case GLSLstd450FindSMsb: e = {OpKind::FindSMsb, 1, false}; break;
    case GLSLstd450FindUMsb: e = {OpKind::FindUMsb, 1, false}; break;
    case GLSLstd450Length: e = {OpKind::Length, 1, true}; break;
    case GLSLstd450Distance: e = {OpKind::Distance, 2, true}; break;
    case GLSLstd450Cross: e = {OpKind::Cross, 2, false}; break;
    case GLSLstd450Normalize: e = {OpKind::Normalize, 1, false}; break;
    case GLSLstd450FaceForward: e = {OpKind::FaceForward, 3, false}; break;
    case GLSLstd450Reflect: e = {OpKind::Reflect, 2, false}; break;
    case GLSLstd450Refract: e = {OpKind::Refract, 3, false}; break;
    default:
      // The number is put in the message because it is the only thing that tells extended
      // instructions apart; they share one opcode.
      return fail("unsupported GLSL.std.450 instruction " + std::to_string(number));
  }
  // The operands proper follow type, id, set and number, so FClamp with its three needs 7 in all.
  if (!need(inst, 4 + e.operands)) return false;
  // Remembered as an index, since emitting can make the op list grow and move, which would break a
  // reference taken now.
  size_t before = p_.ops.size();
  // The last argument is the position of the first operand, behind the set and the instruction
  // number.
  if (!elementwise(inst, e.kind, e.operands, 4)) return false;
  // The op wanted is the first one added, even when elementwise puts another behind it.
  Op& op = p_.ops[before];
  if (e.vectorAux) {
    // The length of a vec3 is a single row, so the 3 is passed in aux.
    op.aux = rowsOf(values_[inst.operand(4)].type);
    op.aStep = op.bStep = 1;
  }
  // These mix the components of their operands, so a and b must advance by rows. The result has as
  // many rows as the vectors, which is why aux is not set here.
  if (e.kind == OpKind::Normalize || e.kind == OpKind::Reflect || e.kind == OpKind::FaceForward ||
      e.kind == OpKind::Refract || e.kind == OpKind::Cross) {
    op.aStep = op.bStep = 1;  // vector operands (Refract's eta is read as one row)
  }
  return true;
}

}  // namespace gpu::spirv::analysis
