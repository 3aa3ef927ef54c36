// Translation of composites: construction, extraction and insertion, vector
// shuffles and dynamic components, copies and conversions that keep the bits
// (executor_composite.cpp; dynamic components are executor_memory.cpp's).
// Extractions and runs of consecutive components name rows of their source.
#include "function_translator.h"

namespace gpu::spirv::analysis {

// Translates the instructions that move components around without computing on them. Where the
// result is a run of consecutive rows that already exists, aliasOrCopy is given the first of those
// rows; otherwise a new definition is opened with beginDef, filled by Copy or dynamic ops, and
// closed with endDef. compositeOffset turns the literal indices of extractions and insertions into
// a row offset. Composites lie flat in rows, members and elements one after another, and the row
// arithmetic here depends on that.
bool FunctionTranslator::translateComposite(const Instruction& inst) {
  if (inst.opcode == spv::OpUndef) {
    // OpUndef has no operands beyond type and id, and a type without rows, such as a pointer,
    // cannot be given any.
    if (!need(inst, 2) || !validId(inst.operand(1)) || rowsOf(inst.operand(0)) == 0)
      return fail("unsupported OpUndef");
    // An undefined value may hold any bits, so existing rows will do and nothing is computed.
    aliasOrCopy(inst.operand(1), inst.operand(0), zeroRow_);
    return true;
  }
  if (!need(inst, 2)) return false;
  uint32_t typeId = inst.operand(0), id = inst.operand(1);
  if (!type(typeId) || !validId(id)) return fail("malformed SPIR-V: " + opName(inst.opcode));
  uint32_t rows = rowsOf(typeId);
  switch (inst.opcode) {
    case spv::OpCompositeConstruct: return compositeConstruct(inst, typeId, id, rows);
    case spv::OpCompositeExtract: {
      if (!need(inst, 3)) return false;
      const Value* v = rowsValue(inst.operand(2));
      if (!v) return false;
      uint32_t offset = 0, resultType = 0;
      // The literal indices start at operand 3. For a matrix with columns of 3 rows, indices 2 and
      // 1 give offset 2 * 3 + 1 = 7.
      if (!compositeOffset(v->type, inst, 3, offset, resultType)) return false;
      // The comparison is by row count, which is what keeps the named rows within the part that
      // was selected.
      if (rowsOf(resultType) != rows) return fail("malformed SPIR-V: OpCompositeExtract type");
      aliasOrCopy(id, typeId, v->row + offset);
      return true;
    }
    case spv::OpCompositeInsert: return compositeInsert(inst, typeId, id, rows);
    case spv::OpVectorShuffle: return vectorShuffle(inst, typeId, id, rows);
    case spv::OpVectorExtractDynamic: {
      if (!need(inst, 4)) return false;
      const Value* vec = rowsValue(inst.operand(2));
      const Value* index = vec ? rowsValue(inst.operand(3)) : nullptr;
      if (!index) return false;
      uint32_t vecRow = vec->row, vecRows = rowsOf(vec->type), indexRow = index->row;
      Def d = beginDef(id, typeId);
      Op op{OpKind::LoadDynamic};
      // aux is the last row offset at which one row still lies inside the vector: 3 for a vec4.
      // The index is known only at run time, so the limit has to travel with the op.
      op.dst = d.row; op.a = vecRow; op.b = indexRow; op.aux = vecRows - 1; op.rows = 1;
      emit(op);
      endDef(d);
      return true;
    }
    case spv::OpVectorInsertDynamic: return vectorInsertDynamic(inst, typeId, id, rows);
    case spv::OpCopyObject: case spv::OpBitcast: case spv::OpUConvert: case spv::OpSConvert:
    case spv::OpFConvert: {
      if (!need(inst, 3)) return false;
      const Value* v = rowsValue(inst.operand(2));
      if (!v) return false;
      // No bits are converted here, the result just names the operand's rows, so both must have
      // the same number of them. Turning two rows into one is refused.
      if (rowsOf(v->type) != rows) return failOp(inst, "operand of another size");
      aliasOrCopy(id, typeId, v->row);
      return true;
    }
    default: return failOp(inst);
  }
}

bool FunctionTranslator::compositeConstruct(const Instruction& inst, uint32_t typeId, uint32_t id, uint32_t rows) {
  // The parts are gathered first and copied later, so that the total can be checked before a
  // definition is opened.
  std::vector<std::pair<uint32_t, uint32_t>> parts;  // (row, rows)
  uint32_t total = 0;
  for (uint32_t k = 2; k < inst.operandCount(); ++k) {
    const Value* v = rowsValue(inst.operand(k));
    if (!v) return false;
    parts.push_back({v->row, rowsOf(v->type)});
    total += rowsOf(v->type);
  }
  // Too many parts would make the copies below run past the result's rows, too few would leave
  // some unwritten.
  if (total != rows) return fail("malformed SPIR-V: OpCompositeConstruct size");
  Def d = beginDef(id, typeId);
  uint32_t at = 0;
  // The parts are laid end to end: a vec4 from a vec2 and two floats becomes copies of 2, 1 and 1
  // rows at offsets 0, 2 and 3.
  for (auto& part : parts) {
    Op op{OpKind::Copy};
    op.dst = d.row + at;
    op.a = part.first;
    op.rows = static_cast<uint16_t>(part.second);
    emit(op);
    at += part.second;
  }
  endDef(d);
  return true;
}

bool FunctionTranslator::compositeInsert(const Instruction& inst, uint32_t typeId, uint32_t id, uint32_t rows) {
  if (!need(inst, 4)) return false;
  const Value* object = rowsValue(inst.operand(2));
  const Value* composite = object ? rowsValue(inst.operand(3)) : nullptr;
  if (!composite) return false;
  uint32_t offset = 0, partType = 0;
  // The indices start at operand 4, behind the object and the composite, and are walked through
  // the composite's type.
  if (!compositeOffset(composite->type, inst, 4, offset, partType)) return false;
  uint32_t objectRow = object->row, compositeRow = composite->row, partRows = rowsOf(partType);
  Def d = beginDef(id, typeId);
  Op copy{OpKind::Copy};
  copy.dst = d.row; copy.a = compositeRow; copy.rows = static_cast<uint16_t>(rows);
  // The whole composite goes first and the new part over it; in the other order the old component
  // would overwrite the inserted one. Replacing component 2 of a vec4 copies 4 rows, then one row
  // to d.row + 2. The source composite keeps its value, as SPIR-V results are never modified.
  emit(copy);
  Op part{OpKind::Copy};
  part.dst = d.row + offset; part.a = objectRow; part.rows = static_cast<uint16_t>(partRows);
  emit(part);
  endDef(d);
  return true;
}

// Runs of consecutive source rows are one copy each; a shuffle that is one
// run names the rows of its source.
bool FunctionTranslator::vectorShuffle(const Instruction& inst, uint32_t typeId, uint32_t id, uint32_t rows) {
  if (!need(inst, 4)) return false;
  const Value* a = rowsValue(inst.operand(2));
  const Value* b = a ? rowsValue(inst.operand(3)) : nullptr;
  if (!b) return false;
  uint32_t aRows = rowsOf(a->type), aRow = a->row, bRow = b->row, bRows = rowsOf(b->type);
  std::vector<uint32_t> src;
  for (uint32_t k = 4; k < inst.operandCount(); ++k) {
    uint32_t c = inst.operand(k);
    // This literal marks a component whose value is undefined, so any row may stand for it.
    if (c == 0xFFFFFFFFu) src.push_back(zeroRow_);
    else if (c < aRows) src.push_back(aRow + c);
    else if (c < aRows + bRows) src.push_back(bRow + c - aRows);
    else return fail("malformed SPIR-V: OpVectorShuffle component out of range");
  }
  if (src.size() != rows) return fail("malformed SPIR-V: OpVectorShuffle size");
  bool contiguous = true;
  // Picking components 1, 2, 3 of a vector at row 10 gives rows 11, 12, 13, which is one run. A
  // repeated row breaks the run, so a splat is not contiguous.
  for (size_t k = 1; k < src.size(); ++k) contiguous &= src[k] == src[0] + k;
  if (contiguous) {
    aliasOrCopy(id, typeId, src[0]);
    return true;
  }
  Def d = beginDef(id, typeId);
  // Source rows 10, 11, 20, 21 become two copies of 2 rows, while 10, 10 takes two copies of one
  // row. A run is at least 1 long, so the loop moves on each time.
  for (size_t k = 0; k < src.size();) {
    size_t run = 1;
    while (k + run < src.size() && src[k + run] == src[k] + run) ++run;
    Op op{OpKind::Copy};
    op.dst = d.row + static_cast<uint32_t>(k);
    op.a = src[k];
    op.rows = static_cast<uint16_t>(run);
    emit(op);
    k += run;
  }
  endDef(d);
  return true;
}

bool FunctionTranslator::vectorInsertDynamic(const Instruction& inst, uint32_t typeId, uint32_t id, uint32_t rows) {
  if (!need(inst, 5)) return false;
  const Value* vec = rowsValue(inst.operand(2));
  const Value* comp = vec ? rowsValue(inst.operand(3)) : nullptr;
  const Value* index = comp ? rowsValue(inst.operand(4)) : nullptr;
  if (!index) return false;
  uint32_t vecRow = vec->row, compRow = comp->row, indexRow = index->row;
  Def d = beginDef(id, typeId);
  Op copy{OpKind::Copy};
  copy.dst = d.row; copy.a = vecRow; copy.rows = static_cast<uint16_t>(rows);
  // The unchanged components must be in place before the dynamic store replaces one of them.
  emit(copy);
  Op op{OpKind::StoreDynamic};
  // As for the dynamic extraction, aux is the last offset where one row fits, here rows - 1.
  op.dst = d.row; op.a = compRow; op.b = indexRow; op.aux = rows - 1; op.rows = 1;
  emit(op);
  endDef(d);
  return true;
}

// Walks the literal indices from firstIndex on, adding up rows and stepping into the chosen member
// or element type. With no indices left the offset is 0 and the result type is the starting type.
bool FunctionTranslator::compositeOffset(uint32_t typeId, const Instruction& inst, uint32_t firstIndex, uint32_t& offset,
                              uint32_t& resultType) {
  offset = 0;
  uint32_t t = typeId;
  for (uint32_t k = firstIndex; k < inst.operandCount(); ++k) {
    uint32_t index = inst.operand(k);
    const Type& ty = types_[t];
    switch (ty.kind) {
      case Type::Struct:
        if (index >= ty.members.size()) return fail("malformed SPIR-V: member index out of range");
        // Members can differ in size, so the rows of those in front are summed; arrays, vectors
        // and matrices can multiply instead.
        for (uint32_t i = 0; i < index; ++i) offset += rowsOf(ty.members[i]);
        t = ty.members[index];
        break;
      case Type::Array: case Type::Vector: case Type::Matrix:
        if (index >= ty.count) return fail("malformed SPIR-V: composite index out of range");
        offset += index * rowsOf(ty.element);
        t = ty.element;
        break;
      default: return fail("malformed SPIR-V: index into a non-composite");
    }
  }
  resultType = t;
  return true;
}

}  // namespace gpu::spirv::analysis
