// Translation of memory: variables local to the entry function, access
// chains, loads and stores (rows of variables, constant-buffer words), copies
// between variables (executor_memory.cpp, executor_composite.cpp).
#include "function_translator.h"

namespace gpu::spirv::analysis {

// Translates variables, access chains, loads, stores and copies. An access chain mostly works at
// translation time: it refines a Pointer, whose offset counts rows for variables and bytes for
// constant buffers, and emits ops only for indices unknown until run time. Loads and stores then
// turn the finished Pointer into ops. Loading a texture or sampler just records its slot, and a
// constant buffer load is spelled out by uniformLayout as pairs of row and byte offset.
bool FunctionTranslator::translateMemory(const Instruction& inst) {
  switch (inst.opcode) {
    case spv::OpVariable: return declareVariable(inst, false);
    case spv::OpLoad: return translateLoad(inst);
    case spv::OpStore: return translateStore(inst);
    case spv::OpAccessChain: case spv::OpInBoundsAccessChain: return translateAccessChain(inst);
    case spv::OpCopyMemory: return translateCopyMemory(inst);
    default: return failOp(inst);
  }
}

bool FunctionTranslator::translateAccessChain(const Instruction& inst) {
  if (!need(inst, 3)) return false;
  uint32_t typeId = inst.operand(0), id = inst.operand(1), baseId = inst.operand(2);
  if (!validId(id) || !validId(baseId) || values_[baseId].kind != Value::Ptr)
    return fail("unsupported access chain on " + nameOf(baseId) + " (not a variable)");
  // A copy, so that other chains from the same base still start from the unchanged pointer.
  Pointer ptr = values_[baseId].ptr;
  for (uint32_t k = 3; k < inst.operandCount(); ++k) {
    uint32_t indexId = inst.operand(k);
    uint32_t index = 0;
    bool isConst = constantIndex(indexId, index);
    const Type& t = types_[ptr.type];
    uint32_t element = 0, elementStride = 0;  // rows or bytes
    if (t.kind == Type::Struct) {
      // Members may differ in type, so a struct index has to be known now.
      if (!isConst || index >= t.members.size()) return fail("malformed SPIR-V: struct index in access chain");
      if (ptr.space == Pointer::Rows) {
        for (uint32_t i = 0; i < index; ++i) ptr.offset += rowsOf(t.members[i]);
      } else if (ptr.space == Pointer::Uniform) {
        const auto& members = decorations_[ptr.type].members;
        // The decoration list can be shorter than the member list, hence the bounds check before
        // the offset is read.
        if (index >= members.size() || members[index].offset == kNone)
          return fail("constant buffer member without an Offset decoration");
        ptr.offset += members[index].offset;
        // Matrix layout is decorated on the struct member, not on the matrix type, so it is kept
        // in the pointer until the chain reaches the matrix, possibly through arrays.
        ptr.matrixStride = members[index].matrixStride;
        ptr.rowMajor = members[index].rowMajor;
        ptr.componentStride = 4;
      } else {
        return fail("malformed SPIR-V: struct of resources");
      }
      ptr.type = t.members[index];
      continue;
    }
    if (t.kind != Type::Array && t.kind != Type::Vector && t.kind != Type::Matrix)
      return fail("malformed SPIR-V: access chain into a non-composite");
    element = t.element;
    if (ptr.space == Pointer::Rows) {
      elementStride = rowsOf(element);
    } else if (ptr.space == Pointer::Uniform) {
      if (t.kind == Type::Array) {
        elementStride = decorations_[ptr.type].arrayStride;
        if (!elementStride) return fail("constant buffer array without an ArrayStride decoration");
      } else if (t.kind == Type::Matrix) {
        if (!ptr.matrixStride) return fail("constant buffer matrix without a MatrixStride decoration");
        // In a row-major matrix neighbouring columns are 4 bytes apart and the components of a
        // column a whole stride. With a stride of 16, column 2, component 1 lies at 2 * 4 + 1 * 16
        // = 24; column-major it is 2 * 16 + 1 * 4 = 36.
        elementStride = ptr.rowMajor ? 4 : ptr.matrixStride;
        ptr.componentStride = ptr.rowMajor ? ptr.matrixStride : 4;
      } else {
        // A vector's spacing depends on how it was reached: 4 bytes, or the matrix stride for a
        // column of a row-major matrix.
        elementStride = ptr.componentStride;
      }
    } else {
      if (t.kind != Type::Array || !isConst) return fail("unsupported dynamic index into an array of resources");
      if (index >= t.count) return fail("resource array index out of range");
      // Resources have no offset; an array of them takes consecutive slots.
      ptr.slot += index;
      ptr.type = element;
      continue;
    }
    if (isConst) {
      // A constant index is checked here once; for a dynamic one, variable loads and stores pass a
      // limit in aux.
      if (index >= t.count) return fail("constant index " + std::to_string(index) + " out of range in access chain");
      ptr.offset += index * elementStride;
    } else {
      const Value* iv = rowsValue(indexId);
      if (!iv) return false;
      Op op{OpKind::DynamicOffset};
      op.dst = allocRows(1);
      op.a = iv->row;
      op.aux = elementStride;
      // bStep tells whether b names an offset from an earlier dynamic index of the chain. The new
      // row then takes over ptr.dynamic, so the earlier one is reachable only through this op.
      op.bStep = ptr.dynamic != kNone ? 1 : 0;
      op.b = ptr.dynamic != kNone ? ptr.dynamic : 0;
      emit(op);
      ptr.dynamic = op.dst;
    }
    ptr.type = element;
  }
  // The type reached by walking the indices must be the very one the instruction declares, as
  // later loads compare against it.
  if (!type(typeId) || types_[typeId].kind != Type::Pointer || types_[typeId].element != ptr.type)
    return fail("malformed SPIR-V: access chain result type");
  Value& v = values_[id];
  v.kind = Value::Ptr;
  v.type = typeId;
  v.ptr = ptr;
  return true;
}

// Flattens a type into one entry per scalar, pairing a destination row with its byte offset in the
// buffer. Rows are packed without gaps, while byte offsets follow the decorations, so padding is
// skipped here and not at run time.
bool FunctionTranslator::uniformLayout(uint32_t typeId, uint32_t byteOffset, uint32_t dstRow, const Pointer& layout,
                            std::vector<UniformRow>& rows) {
  const Type& t = types_[typeId];
  switch (t.kind) {
    case Type::Int: case Type::Float:
      rows.push_back({dstRow, byteOffset});
      return true;
    case Type::Bool: return fail("unsupported bool inside a constant buffer");
    case Type::Vector:
      // A vec3 at byte 16 reads bytes 16, 20 and 24, or 16, 32 and 48 when it is a column of a
      // row-major matrix with stride 16.
      for (uint32_t c = 0; c < t.count; ++c) rows.push_back({dstRow + c, byteOffset + c * layout.componentStride});
      return true;
    case Type::Matrix: {
      if (!layout.matrixStride) return fail("constant buffer matrix without a MatrixStride decoration");
      uint32_t r = types_[t.element].count;
      for (uint32_t c = 0; c < t.count; ++c)
        for (uint32_t k = 0; k < r; ++k) {
          // Rows are filled column by column whatever the buffer's order. For columns of 3 rows
          // and a row-major stride of 16, column 2, component 1 is read from byte 24 into row 2 *
          // 3 + 1 = 7.
          uint32_t off = layout.rowMajor ? k * layout.matrixStride + c * 4 : c * layout.matrixStride + k * 4;
          rows.push_back({dstRow + c * r + k, byteOffset + off});
        }
      return true;
    }
    case Type::Array: {
      uint32_t stride = decorations_[typeId].arrayStride;
      if (!stride) return fail("constant buffer array without an ArrayStride decoration");
      uint32_t er = rowsOf(t.element);
      for (uint32_t i = 0; i < t.count; ++i)
        if (!uniformLayout(t.element, byteOffset + i * stride, dstRow + i * er, layout, rows)) return false;
      return true;
    }
    case Type::Struct: {
      const auto& members = decorations_[typeId].members;
      uint32_t at = 0;
      for (uint32_t i = 0; i < t.members.size(); ++i) {
        if (i >= members.size() || members[i].offset == kNone)
          return fail("constant buffer member without an Offset decoration");
        // A fresh layout for each member, so that the matrix stride of one does not carry over to
        // the next; the other fields of inner are not read here.
        Pointer inner;
        inner.matrixStride = members[i].matrixStride;
        inner.rowMajor = members[i].rowMajor;
        if (!uniformLayout(t.members[i], byteOffset + members[i].offset, dstRow + at, inner, rows)) return false;
        at += rowsOf(t.members[i]);
      }
      return true;
    }
    default: return fail("unsupported type inside a constant buffer");
  }
}

bool FunctionTranslator::translateLoad(const Instruction& inst) {
  if (!need(inst, 3)) return false;
  uint32_t typeId = inst.operand(0), id = inst.operand(1), ptrId = inst.operand(2);
  if (!validId(id) || !validId(ptrId) || values_[ptrId].kind != Value::Ptr)
    return fail("unsupported load through " + nameOf(ptrId) + " (not a variable)");
  Pointer ptr = values_[ptrId].ptr;
  if (typeId != ptr.type) return fail("malformed SPIR-V: load type differs from the pointer's");
  Value& v = values_[id];
  switch (ptr.space) {
    case Pointer::Texture:
      if (types_[typeId].kind != Type::Image) return fail("malformed SPIR-V: texture load type");
      // No op is emitted: image instructions read the slot from this value.
      v.kind = Value::Texture; v.type = typeId; v.textureSlot = ptr.slot;
      return true;
    case Pointer::Sampler:
      if (types_[typeId].kind != Type::Sampler) return fail("malformed SPIR-V: sampler load type");
      v.kind = Value::Sampler; v.type = typeId; v.samplerSlot = ptr.slot;
      return true;
    case Pointer::Uniform: {
      UniformAccess access;
      access.slot = ptr.slot;
      // The access covers a contiguous range of uniformRows, so its start is taken before the
      // entries are appended.
      access.rowBegin = static_cast<uint32_t>(p_.uniformRows.size());
      Def d = beginDef(id, typeId);
      std::vector<UniformRow> rows;
      // Collected in a local list, so a failure halfway leaves the Program's table as it was.
      if (!uniformLayout(typeId, ptr.offset, d.row, ptr, rows)) return false;
      p_.uniformRows.insert(p_.uniformRows.end(), rows.begin(), rows.end());
      access.rowCount = static_cast<uint32_t>(rows.size());
      Op op{ptr.dynamic != kNone ? OpKind::LoadUniformDynamic : OpKind::LoadUniform};
      // The op sets no destination of its own; aux leads to the access, and the rows to write are
      // in its entries.
      op.aux = static_cast<uint32_t>(p_.uniformAccesses.size());
      op.b = ptr.dynamic != kNone ? ptr.dynamic : 0;
      p_.uniformAccesses.push_back(access);
      emit(op);
      endDef(d);
      return true;
    }
    case Pointer::Rows: {
      uint32_t rows = rowsOf(typeId);
      // The sum must stay within the variable, which also keeps the subtraction for aux below from
      // wrapping.
      if (rows == 0 || ptr.offset + rows > ptr.varRows) return fail("malformed SPIR-V: load type");
      if (ptr.dynamic == kNone) {
        if (ptr.readOnly) {
          aliasOrCopy(id, typeId, ptr.base + ptr.offset);  // inputs never change
        } else {
          // A writable variable may be stored to after this load, and the loaded value must not
          // change with it, so it gets rows of its own.
          Def d = beginDef(id, typeId);
          Op op{OpKind::Copy};
          op.dst = d.row; op.a = ptr.base + ptr.offset; op.rows = static_cast<uint16_t>(rows);
          emit(op);
          endDef(d);
        }
        return true;
      }
      Def d = beginDef(id, typeId);
      Op op{OpKind::LoadDynamic};
      op.dst = d.row; op.a = ptr.base + ptr.offset; op.b = ptr.dynamic;
      // The furthest the dynamic offset may move the load. For an array of four vec2 in 8 rows,
      // aux is 8 - 0 - 2 = 6, the start of the last element.
      op.aux = ptr.varRows - ptr.offset - rows;
      op.rows = static_cast<uint16_t>(rows);
      emit(op);
      endDef(d);
      return true;
    }
  }
  return failOp(inst);
}

bool FunctionTranslator::translateStore(const Instruction& inst) {
  if (!need(inst, 2)) return false;
  uint32_t ptrId = inst.operand(0);
  if (!validId(ptrId) || values_[ptrId].kind != Value::Ptr)
    return fail("unsupported store through " + nameOf(ptrId) + " (not a variable)");
  const Pointer& ptr = values_[ptrId].ptr;
  // Constant buffers, textures and samplers fall out here too, as they are not in the Rows space.
  if (ptr.space != Pointer::Rows || ptr.readOnly) return fail("unsupported store to read-only memory " + nameOf(ptrId));
  const Value* src = rowsValue(inst.operand(1));
  if (!src) return false;
  uint32_t rows = rowsOf(ptr.type);
  if (rowsOf(src->type) != rows || ptr.offset + rows > ptr.varRows) return fail("malformed SPIR-V: store type");
  // With no dynamic part the target rows are fixed. That kind is also the one forwardEntryStores
  // looks for; dynamic stores stay as they are.
  Op op{ptr.dynamic == kNone ? OpKind::MaskedCopy : OpKind::StoreDynamic};
  op.dst = ptr.base + ptr.offset;
  op.a = src->row;
  op.rows = static_cast<uint16_t>(rows);
  if (ptr.dynamic != kNone) {
    op.b = ptr.dynamic;
    op.aux = ptr.varRows - ptr.offset - rows;
  }
  emit(op);
  return true;
}

// As a copy into fresh rows, then a masked store.
bool FunctionTranslator::translateCopyMemory(const Instruction& inst) {
  if (!need(inst, 2)) return false;
  uint32_t target = inst.operand(0), source = inst.operand(1);
  if (!validId(source) || values_[source].kind != Value::Ptr) return failOp(inst);
  uint32_t rows = rowsOf(values_[source].ptr.type);
  // Constant offsets are allowed on both sides, as they are added to the base below; a dynamic
  // offset is not, since plain copies have no place for it.
  if (!rows || values_[source].ptr.space != Pointer::Rows || values_[source].ptr.dynamic != kNone ||
      !validId(target) || values_[target].kind != Value::Ptr || values_[target].ptr.space != Pointer::Rows ||
      values_[target].ptr.dynamic != kNone || values_[target].ptr.readOnly)
    return failOp(inst, "only between whole variables");
  // The temporary has one writer and one reader here, so in the entry block forwardEntryStores can
  // merge the two copies into one if the rows do not overlap.
  uint32_t tmp = allocRows(rows);
  Op load{OpKind::Copy};
  load.dst = tmp; load.a = values_[source].ptr.base + values_[source].ptr.offset;
  load.rows = static_cast<uint16_t>(rows);
  emit(load);
  Op store{OpKind::MaskedCopy};
  store.dst = values_[target].ptr.base + values_[target].ptr.offset; store.a = tmp;
  store.rows = static_cast<uint16_t>(rows);
  emit(store);
  return true;
}

}  // namespace gpu::spirv::analysis
