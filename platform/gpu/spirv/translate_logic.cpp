// Translation of comparisons, logic, bit operations and select
// (executor_logic.cpp).
#include "function_translator.h"

namespace gpu::spirv::analysis {

// Maps comparisons, logic and bit operations one to one to op kinds and leaves operands and result
// to elementwise. Any and All are patched afterwards, because they reduce a vector to a single
// row. Select is checked first, so that it is refused for types that have no rows.
bool FunctionTranslator::translateLogic(const Instruction& inst) {
  auto binary = [&](OpKind k) { return elementwise(inst, k, 2); };
  auto unary = [&](OpKind k) { return elementwise(inst, k, 1); };
  switch (inst.opcode) {
    case spv::OpFOrdEqual: return binary(OpKind::FOrdEqual);
    case spv::OpFOrdNotEqual: return binary(OpKind::FOrdNotEqual);
    case spv::OpFOrdLessThan: return binary(OpKind::FOrdLess);
    case spv::OpFOrdGreaterThan: return binary(OpKind::FOrdGreater);
    case spv::OpFOrdLessThanEqual: return binary(OpKind::FOrdLessEqual);
    case spv::OpFOrdGreaterThanEqual: return binary(OpKind::FOrdGreaterEqual);
    // Ordered and unordered forms differ for NaN: with a NaN operand the ordered comparison is
    // false and the unordered one true, so the two families cannot share ops.
    case spv::OpFUnordEqual: return binary(OpKind::FUnordEqual);
    case spv::OpFUnordNotEqual: return binary(OpKind::FUnordNotEqual);
    case spv::OpFUnordLessThan: return binary(OpKind::FUnordLess);
    case spv::OpFUnordGreaterThan: return binary(OpKind::FUnordGreater);
    case spv::OpFUnordLessThanEqual: return binary(OpKind::FUnordLessEqual);
    case spv::OpFUnordGreaterThanEqual: return binary(OpKind::FUnordGreaterEqual);
    case spv::OpIEqual: return binary(OpKind::IEqual);
    case spv::OpINotEqual: return binary(OpKind::INotEqual);
    case spv::OpSLessThan: return binary(OpKind::SLess);
    case spv::OpSGreaterThan: return binary(OpKind::SGreater);
    case spv::OpSLessThanEqual: return binary(OpKind::SLessEqual);
    case spv::OpSGreaterThanEqual: return binary(OpKind::SGreaterEqual);
    // Signedness lies in the instruction, not in the rows: 0xFFFFFFFF is less than 0 as a signed
    // number but not as an unsigned one.
    case spv::OpULessThan: return binary(OpKind::ULess);
    case spv::OpUGreaterThan: return binary(OpKind::UGreater);
    case spv::OpULessThanEqual: return binary(OpKind::ULessEqual);
    case spv::OpUGreaterThanEqual: return binary(OpKind::UGreaterEqual);
    case spv::OpLogicalAnd: return binary(OpKind::LogicalAnd);
    case spv::OpLogicalOr: return binary(OpKind::LogicalOr);
    case spv::OpLogicalEqual: return binary(OpKind::LogicalEqual);
    case spv::OpLogicalNotEqual: return binary(OpKind::LogicalNotEqual);
    case spv::OpLogicalNot: return unary(OpKind::LogicalNot);
    case spv::OpIsNan: return unary(OpKind::IsNan);
    case spv::OpIsInf: return unary(OpKind::IsInf);
    case spv::OpAny: case spv::OpAll: {
      if (!unary(inst.opcode == spv::OpAny ? OpKind::Any : OpKind::All)) return false;
      // elementwise may have put another op behind the reduction, so the list is searched from the
      // end for the one just emitted.
      for (size_t k = p_.ops.size(); k-- > 0;)
        if (p_.ops[k].kind == OpKind::Any || p_.ops[k].kind == OpKind::All) {
          // The operand's length goes in aux and the result is one row: for a bvec3, aux is 3 and
          // rows is 1.
          p_.ops[k].aux = rowsOf(values_[inst.operand(2)].type);
          p_.ops[k].rows = 1;
          break;
        }
      return true;
    }
    case spv::OpBitwiseAnd: return binary(OpKind::BitAnd);
    case spv::OpBitwiseOr: return binary(OpKind::BitOr);
    case spv::OpBitwiseXor: return binary(OpKind::BitXor);
    case spv::OpNot: return unary(OpKind::BitNot);
    case spv::OpShiftLeftLogical: return binary(OpKind::ShiftLeft);
    case spv::OpShiftRightLogical: return binary(OpKind::ShiftRightLogical);
    // Copies of the sign bit are shifted in: 0x80000000 by 4 gives 0xF8000000, where the logical
    // shift gives 0x08000000.
    case spv::OpShiftRightArithmetic: return binary(OpKind::ShiftRightArithmetic);
    case spv::OpBitCount: return unary(OpKind::BitCount);
    case spv::OpBitReverse: return unary(OpKind::BitReverse);
    case spv::OpSelect: {
      if (!need(inst, 5)) return false;
      uint32_t typeId = inst.operand(0);
      // Pointers and resource handles are tracked during translation and have no rows, so there is
      // nothing an op could choose between at run time.
      if (rowsOf(typeId) == 0) return failOp(inst, "of pointers or resources");
      return elementwise(inst, OpKind::Select, 3);
    }
    default: return failOp(inst);
  }
}

}  // namespace gpu::spirv::analysis
