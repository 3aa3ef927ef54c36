// Translation of the entry function: operands, results, and the one switch
// that forwards each instruction to the translator of its family.
#include "function_translator.h"

namespace gpu::spirv::analysis {

// Finds the body by the function's result id, operand 1 of OpFunction, and hands translateFunction
// the half-open range between OpFunction and its OpFunctionEnd.
bool FunctionTranslator::translateEntryFunction() {
  size_t begin = 0, end = 0;
  bool found = false;
  for (size_t i = 0; i < m_.instructions.size(); ++i) {
    const Instruction& inst = m_.instructions[i];
    if (inst.opcode == spv::OpFunction && inst.operandCount() >= 2 && inst.operand(1) == entryFunction_) {
      begin = i + 1;
      found = true;
    } else if (found && inst.opcode == spv::OpFunctionEnd) {
      end = i;
      break;
    }
  }
  // end is still 0 when the function was found but no OpFunctionEnd followed it, so a truncated
  // body fails here too.
  if (!found || end == 0) return fail("SPIR-V module lacks the entry point's function body");
  return translateFunction(begin, end);
}

// Reserves rows for an id that has a defining block but has not been translated yet, then leaves
// the lookup to the base class. An id without a recorded type or with no rows gets no reservation
// and reaches the base class unchanged.
const Value* FunctionTranslator::rowsValue(uint32_t id) {
  if (validId(id)) {
    Value& v = values_[id];
    if (v.kind == Value::None && id < preallocated_.size() && !preallocated_[id] && defBlock_.size() > id &&
        defBlock_[id] >= 0) {
      // A value used before its definition in block order (a loop's back edge).
      uint32_t resultType = pendingTypes_.count(id) ? pendingTypes_[id] : 0;
      if (resultType && rowsOf(resultType)) {
        v.kind = Value::Rows;
        v.type = resultType;
        v.row = allocRows(rowsOf(resultType));
        // Tells beginDef to write into these same rows; fresh rows there would leave the ops
        // already emitted reading rows that are not filled.
        preallocated_[id] = true;
      }
    }
  }
  return ModuleAnalysis::rowsValue(id);
}

// ---------------------------------------------------------------------------
// Results: rows of new values, masked where they leave a loop

FunctionTranslator::Def FunctionTranslator::beginDef(uint32_t id, uint32_t typeId) {
  // Opens a result: the caller emits ops that write d.row, then calls endDef. For a masked id
  // d.row is scratch space and d.real the lasting rows; otherwise the two are equal.
  Def d;
  d.id = id;
  d.type = typeId;
  d.rows = rowsOf(typeId);
  Value& v = values_[id];
  // Rows handed out earlier by rowsValue are kept, because emitted ops may already refer to them.
  if (v.kind == Value::Rows && id < preallocated_.size() && preallocated_[id]) d.real = v.row;
  else d.real = allocRows(d.rows);
  d.masked = id < needsMask_.size() && needsMask_[id];
  d.row = d.masked ? allocRows(d.rows) : d.real;
  v.kind = Value::Rows;
  v.type = typeId;
  // Readers are given the real rows, never the scratch ones, so a masked value is complete only
  // after endDef.
  v.row = d.real;
  return d;
}

// Must follow the ops that fill d.row. The masked copy lets lanes that have left the loop keep
// their earlier value while the remaining lanes go on iterating.
void FunctionTranslator::endDef(const Def& d) {
  if (!d.masked) return;
  Op op{OpKind::MaskedCopy};
  op.dst = d.real;
  op.a = d.row;
  op.rows = static_cast<uint16_t>(d.rows);
  emit(op);
}

// Outside loops the id can simply name the source rows, with no op emitted. In a loop the source
// may be overwritten by a later iteration while this value is still needed, and a preallocated id
// already has readers on its own rows, so both cases copy.
void FunctionTranslator::aliasOrCopy(uint32_t id, uint32_t typeId, uint32_t srcRow) {
  bool pre = id < preallocated_.size() && preallocated_[id];
  if (!inLoop() && !pre) {
    Value& v = values_[id];
    v.kind = Value::Rows;
    v.type = typeId;
    v.row = srcRow;
    return;
  }
  Def d = beginDef(id, typeId);
  Op op{OpKind::Copy};
  op.dst = d.row;
  op.a = srcRow;
  op.rows = static_cast<uint16_t>(d.rows);
  emit(op);
  endDef(d);
}

// Handles at most three operands, the size of the row and step arrays. The default firstOperand of
// 2 skips the result type and result id.
bool FunctionTranslator::elementwise(const Instruction& inst, OpKind kind, int operands, uint32_t firstOperand) {
  if (!need(inst, firstOperand + operands)) return false;
  uint32_t typeId = inst.operand(0), id = inst.operand(1);
  if (!type(typeId) || !validId(id)) return fail("malformed SPIR-V: " + opName(inst.opcode));
  uint32_t rows = rowsOf(typeId);
  Op op{kind};
  uint32_t row[3] = {0, 0, 0};
  uint8_t step[3] = {1, 1, 1};
  for (int i = 0; i < operands; ++i) {
    // Operands are resolved and checked before beginDef, so a failure leaves the result id without
    // a new definition.
    const Value* v = rowsValue(inst.operand(firstOperand + i));
    if (!v) return false;
    row[i] = v->row;
    uint32_t r = rowsOf(v->type);
    // A one-row operand under a wider result gets step 0 and is reread for each row. For a
    // three-row result, a scalar is broadcast, two rows are an error, and three or more are
    // accepted.
    if (r == 1 && rows > 1) step[i] = 0;
    else if (r < rows) return fail("malformed SPIR-V: operand size of " + opName(inst.opcode));
  }
  Def d = beginDef(id, typeId);
  op.dst = d.row;
  op.a = row[0]; op.b = row[1]; op.c = row[2];
  op.aStep = step[0]; op.bStep = step[1]; op.cStep = step[2];
  op.rows = static_cast<uint16_t>(rows);
  emit(op);
  endDef(d);
  return true;
}

// ---------------------------------------------------------------------------
// Instructions, by family

bool FunctionTranslator::translateInstruction(const Instruction& inst) {
  // Each opcode goes to one family, which does its own operand checks. An opcode missing from this
  // list ends in failOp, so supporting a new one takes a case here as well as in its family's
  // translator.
  switch (inst.opcode) {
    case spv::OpNop: case spv::OpLine: case spv::OpNoLine: case spv::OpSelectionMerge: case spv::OpLoopMerge:
    case spv::OpPhi:
      return true;  // phis are copies on the edges (control_flow.cpp)
    case spv::OpVariable: case spv::OpLoad: case spv::OpStore: case spv::OpAccessChain:
    case spv::OpInBoundsAccessChain: case spv::OpCopyMemory:
      return translateMemory(inst);
    case spv::OpUndef: case spv::OpCompositeConstruct: case spv::OpCompositeExtract: case spv::OpCompositeInsert:
    case spv::OpVectorShuffle: case spv::OpVectorExtractDynamic: case spv::OpVectorInsertDynamic:
    case spv::OpCopyObject: case spv::OpBitcast: case spv::OpUConvert: case spv::OpSConvert:
    case spv::OpFConvert:
      return translateComposite(inst);
    case spv::OpFAdd: case spv::OpFSub: case spv::OpFMul: case spv::OpFDiv: case spv::OpFRem: case spv::OpFMod:
    case spv::OpFNegate: case spv::OpIAdd: case spv::OpISub: case spv::OpIMul: case spv::OpSDiv:
    case spv::OpUDiv: case spv::OpSRem: case spv::OpSMod: case spv::OpUMod: case spv::OpSNegate:
    case spv::OpVectorTimesScalar: case spv::OpMatrixTimesScalar: case spv::OpDot:
    case spv::OpMatrixTimesVector: case spv::OpVectorTimesMatrix: case spv::OpMatrixTimesMatrix:
    case spv::OpTranspose: case spv::OpOuterProduct:
      return translateArith(inst);
    case spv::OpFOrdEqual: case spv::OpFOrdNotEqual: case spv::OpFOrdLessThan: case spv::OpFOrdGreaterThan:
    case spv::OpFOrdLessThanEqual: case spv::OpFOrdGreaterThanEqual: case spv::OpFUnordEqual:
    case spv::OpFUnordNotEqual: case spv::OpFUnordLessThan: case spv::OpFUnordGreaterThan:
    case spv::OpFUnordLessThanEqual: case spv::OpFUnordGreaterThanEqual: case spv::OpIEqual:
    case spv::OpINotEqual: case spv::OpSLessThan: case spv::OpSGreaterThan: case spv::OpSLessThanEqual:
    case spv::OpSGreaterThanEqual: case spv::OpULessThan: case spv::OpUGreaterThan:
    case spv::OpULessThanEqual: case spv::OpUGreaterThanEqual: case spv::OpLogicalAnd: case spv::OpLogicalOr:
    case spv::OpLogicalEqual: case spv::OpLogicalNotEqual: case spv::OpLogicalNot: case spv::OpIsNan:
    case spv::OpIsInf: case spv::OpAny: case spv::OpAll: case spv::OpBitwiseAnd: case spv::OpBitwiseOr:
    case spv::OpBitwiseXor: case spv::OpNot: case spv::OpShiftLeftLogical: case spv::OpShiftRightLogical:
    case spv::OpShiftRightArithmetic: case spv::OpBitCount: case spv::OpBitReverse: case spv::OpSelect:
      return translateLogic(inst);
    case spv::OpConvertFToS: case spv::OpConvertFToU: case spv::OpConvertSToF: case spv::OpConvertUToF:
      return translateConvert(inst);
    case spv::OpExtInst: return translateExtInst(inst);
    case spv::OpDPdx: case spv::OpDPdy: case spv::OpFwidth: case spv::OpDPdxFine: case spv::OpDPdyFine:
    case spv::OpFwidthFine: case spv::OpDPdxCoarse: case spv::OpDPdyCoarse: case spv::OpFwidthCoarse:
      return translateDerivative(inst);
    case spv::OpSampledImage: case spv::OpImage: case spv::OpImageSampleImplicitLod:
    case spv::OpImageSampleExplicitLod: case spv::OpImageFetch: case spv::OpImageQuerySizeLod:
    case spv::OpImageQuerySize: case spv::OpImageQueryLevels:
      return translateImage(inst);
    case spv::OpEmitVertex: case spv::OpEndPrimitive: return translateGeometry(inst);
    // Translation covers a single function body, so calls have to be replaced by
    // inlineFunctionCalls beforehand.
    case spv::OpFunctionCall: return failOp(inst, "left after inlining");
    default: return failOp(inst);
  }
}

}  // namespace gpu::spirv::analysis
