// Translation of arithmetic: float and integer operations, products of
// vectors and matrices (executor_arith.cpp).
#include "function_translator.h"

namespace gpu::spirv::analysis {

// Turns SPIR-V arithmetic into executor ops. Operations that work component by component go
// through elementwise with the number of operands they read; a dot product does too, but its op is
// then patched with the vector length. Matrix products, transposes and outer products go to
// translateMatrix, which checks the operand shapes, packs the sizes into aux and emits a single op
// between beginDef and endDef. A false return means the translation failed.
bool FunctionTranslator::translateArith(const Instruction& inst) {
  auto binary = [&](OpKind k) { return elementwise(inst, k, 2); };
  auto unary = [&](OpKind k) { return elementwise(inst, k, 1); };
  switch (inst.opcode) {
    case spv::OpFAdd: return binary(OpKind::FAdd);
    case spv::OpFSub: return binary(OpKind::FSub);
    case spv::OpFMul: return binary(OpKind::FMul);
    case spv::OpFDiv: return binary(OpKind::FDiv);
    case spv::OpFRem: return binary(OpKind::FRem);
    case spv::OpFMod: return binary(OpKind::FMod);
    case spv::OpFNegate: return unary(OpKind::FNeg);
    case spv::OpIAdd: return binary(OpKind::IAdd);
    case spv::OpISub: return binary(OpKind::ISub);
    case spv::OpIMul: return binary(OpKind::IMul);
    case spv::OpSDiv: return binary(OpKind::SDiv);
    case spv::OpUDiv: return binary(OpKind::UDiv);
    case spv::OpSRem: return binary(OpKind::SRem);
    case spv::OpSMod: return binary(OpKind::SMod);
    case spv::OpUMod: return binary(OpKind::UMod);
    case spv::OpSNegate: return unary(OpKind::SNeg);
    // The scalar factor has fewer rows than the other operand; elementwise takes such a mixed
    // pair, so no separate op kind is needed.
    case spv::OpVectorTimesScalar: case spv::OpMatrixTimesScalar: return binary(OpKind::FMul);
    case spv::OpDot: {
      if (!binary(OpKind::Dot)) return false;
      // elementwise may leave one more op behind the Dot, so the Dot is either the last op or the
      // one before it.
      Op& op = p_.ops.back().kind == OpKind::Dot ? p_.ops.back() : p_.ops[p_.ops.size() - 2];
      // The result is a single row and says nothing of the operands' length, so aux carries it: 3
      // for a dot of two vec3. Steps of 1 make both operands advance row by row.
      op.aux = rowsOf(values_[inst.operand(2)].type);
      op.aStep = op.bStep = 1;
      return true;
    }
    case spv::OpMatrixTimesVector: case spv::OpVectorTimesMatrix: case spv::OpMatrixTimesMatrix:
    case spv::OpTranspose: case spv::OpOuterProduct:
      return translateMatrix(inst);
    default: return failOp(inst);
  }
}

// The shapes of the operands, the result's rows and the sizes the op needs
// (packed in aux a byte each).
bool FunctionTranslator::translateMatrix(const Instruction& inst) {
  bool one = inst.opcode == spv::OpTranspose;
  if (!need(inst, one ? 3 : 4)) return false;
  const Value* a = rowsValue(inst.operand(2));
  // Transpose has one operand, which stands in for b as well, so the single null check below
  // covers both cases.
  const Value* b = one ? a : (a ? rowsValue(inst.operand(3)) : nullptr);
  if (!b) return false;
  const Type& ta = types_[a->type];
  const Type& tb = types_[b->type];
  auto is = [](const Type& t, Type::Kind k) { return t.kind == k; };
  bool shapes = false;
  switch (inst.opcode) {
    // A matrix type's count is its columns and its element is the column vector type, so the
    // vector needs one component per column.
    case spv::OpMatrixTimesVector: shapes = is(ta, Type::Matrix) && is(tb, Type::Vector) && tb.count == ta.count; break;
    case spv::OpVectorTimesMatrix:
      shapes = is(ta, Type::Vector) && is(tb, Type::Matrix) && types_[tb.element].count == ta.count;
      break;
    case spv::OpMatrixTimesMatrix:
      shapes = is(ta, Type::Matrix) && is(tb, Type::Matrix) && types_[tb.element].count == ta.count;
      break;
    case spv::OpTranspose: shapes = is(ta, Type::Matrix); break;
    default: shapes = is(ta, Type::Vector) && is(tb, Type::Vector); break;
  }
  if (!shapes) return fail("malformed SPIR-V: operand shapes of " + opName(inst.opcode));
  Op op{};
  switch (inst.opcode) {
    case spv::OpMatrixTimesVector:
      op.kind = OpKind::MatrixTimesVector;
      // Four columns of 3 rows give 4 | 3 << 8 = 0x304, and the result has mid = 3 rows.
      op.aux = ta.count | (types_[ta.element].count << 8);
      break;
    case spv::OpVectorTimesMatrix:
      op.kind = OpKind::VectorTimesMatrix;
      op.aux = tb.count | (types_[tb.element].count << 8);
      break;
    case spv::OpMatrixTimesMatrix:
      op.kind = OpKind::MatrixTimesMatrix;
      // Rows of a, columns of a, columns of b: a 4-column, 3-row matrix times a 2-column, 4-row
      // one packs 0x020403, and the result has 3 * 2 = 6 rows.
      op.aux = types_[ta.element].count | (ta.count << 8) | (tb.count << 16);
      break;
    case spv::OpTranspose:
      op.kind = OpKind::Transpose;
      op.aux = ta.count | (types_[ta.element].count << 8);
      break;
    default:
      op.kind = OpKind::OuterProduct;
      op.aux = ta.rows | (tb.rows << 8);
      break;
  }
  op.a = a->row;
  op.b = b->row;
  uint32_t lo = op.aux & 0xFF, mid = (op.aux >> 8) & 0xFF, hi = (op.aux >> 16) & 0xFF;
  uint32_t resultRows = op.kind == OpKind::MatrixTimesVector   ? mid
                        : op.kind == OpKind::VectorTimesMatrix ? lo
                        : op.kind == OpKind::MatrixTimesMatrix ? lo * hi
                                                                : lo * mid;
  // Checked before beginDef, since the op writes as many rows as the shapes imply, whatever the
  // declared type says.
  if (rowsOf(inst.operand(0)) != resultRows) return fail("malformed SPIR-V: result type of " + opName(inst.opcode));
  Def d = beginDef(inst.operand(1), inst.operand(0));
  op.dst = d.row;
  op.rows = static_cast<uint16_t>(d.rows);
  emit(op);
  endDef(d);
  return true;
}

}  // namespace gpu::spirv::analysis
