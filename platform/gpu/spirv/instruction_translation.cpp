// Analysis of instructions: each SPIR-V instruction of the entry function
// becomes ops over register rows, by family.
// Sections: results (rows of new values, masked where they leave a loop);
// instruction translation: element-wise ops, composites, access chains, loads
// and stores (uniform layouts), extended instructions (GLSL.std.450), image
// instructions, and translateInstruction, the dispatch by opcode.
#include <glslang/SPIRV/GLSL.std.450.h>

#include <algorithm>

#include "builder.h"

namespace gpu::spirv::analysis {

// ---------------------------------------------------------------------------
// Results: rows of new values, masked where they leave a loop

Builder::Def Builder::beginDef(uint32_t id, uint32_t typeId) {
  // Decides where a new value is written and registers it under its id. Callers emit their ops
  // into d.row and then call endDef; readers use values_[id].row, which is d.real. The two rows
  // differ when the value is masked, so an op writing d.row alone is not yet visible to later
  // instructions.
  Def d;
  d.id = id;
  d.type = typeId;
  d.rows = rowsOf(typeId);
  Value& v = values_[id];
  // A value whose rows were reserved earlier keeps them, because code translated before this point
  // may already refer to v.row. Allocating again would leave those references on rows that nobody
  // writes.
  if (v.kind == Value::Rows && id < preallocated_.size() && preallocated_[id]) d.real = v.row;
  else d.real = allocRows(d.rows);
  d.masked = id < needsMask_.size() && needsMask_[id];
  // A masked value is computed into scratch rows, so the full-width result cannot overwrite the
  // real rows directly; endDef transfers it with a MaskedCopy.
  d.row = d.masked ? allocRows(d.rows) : d.real;
  v.kind = Value::Rows;
  v.type = typeId;
  v.row = d.real;
  return d;
}

// Closes what beginDef opened and must come after the last op that writes d.row. For an unmasked
// value it emits nothing, so a definition ends in either its own op or a trailing MaskedCopy. Code
// that patches an op after the fact has to allow for both.
void Builder::endDef(const Def& d) {
  if (!d.masked) return;
  Op op{OpKind::MaskedCopy};
  op.dst = d.real;
  op.a = d.row;
  op.rows = static_cast<uint16_t>(d.rows);
  emit(op);
}

// Gives a value the contents of existing rows, without an op where possible. The alias shares
// storage with srcRow, so callers may only pass rows that are not rewritten while the value is in
// use; that is why translateLoad does not use it for writable variables.
void Builder::aliasOrCopy(uint32_t id, uint32_t typeId, uint32_t srcRow) {
  bool pre = id < preallocated_.size() && preallocated_[id];
  if (!inLoop() && !pre) {
    Value& v = values_[id];
    v.kind = Value::Rows;
    v.type = typeId;
    v.row = srcRow;
    return;
  }
  // Inside a loop, or with reserved rows, the value needs storage of its own. Going through
  // beginDef and endDef also applies the masking that an alias would skip.
  Def d = beginDef(id, typeId);
  Op op{OpKind::Copy};
  op.dst = d.row;
  op.a = srcRow;
  op.rows = static_cast<uint16_t>(d.rows);
  emit(op);
  endDef(d);
}

// ---------------------------------------------------------------------------
// Instruction translation

bool Builder::elementwise(const Instruction& inst, OpKind kind, int operands, uint32_t firstOperand) {
  // Shared path for ops that work row by row. It resolves operands to rows, chooses a step for
  // each, and emits one op between beginDef and endDef. Nothing is emitted on failure. Callers
  // that need aux or other steps patch the op afterwards, relying on it being emitted before any
  // MaskedCopy.
  if (!need(inst, firstOperand + operands)) return false;
  uint32_t typeId = inst.operand(0), id = inst.operand(1);
  if (!type(typeId) || !validId(id)) return fail("malformed SPIR-V: " + opName(inst.opcode));
  uint32_t rows = rowsOf(typeId);
  Op op{kind};
  uint32_t row[3] = {0, 0, 0};
  uint8_t step[3] = {1, 1, 1};
  for (int i = 0; i < operands; ++i) {
    const Value* v = rowsValue(inst.operand(firstOperand + i));
    if (!v) return false;
    row[i] = v->row;
    uint32_t r = rowsOf(v->type);
    // A one-row operand of a wider result is broadcast by step 0. For vec4 times float, rows is 4,
    // the vector advances by 1 and the scalar stays on its row. A vec2 operand for a vec3 result
    // is rejected. An operand wider than the result passes, which Dot, Any, All, Length and
    // Distance depend on.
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

// Walks literal indices from operand firstIndex onward and adds up the rows skipped at each level.
// In a struct of a vec4 and a mat3, indices 1, 2 give 4 + 2 * 3 = 10, and resultType becomes the
// column type vec3. With no indices left, the offset is 0 and the type is unchanged.
bool Builder::compositeOffset(uint32_t typeId, const Instruction& inst, uint32_t firstIndex, uint32_t& offset,
                              uint32_t& resultType) {
  offset = 0;
  uint32_t t = typeId;
  for (uint32_t k = firstIndex; k < inst.operandCount(); ++k) {
    uint32_t index = inst.operand(k);
    const Type& ty = types_[t];
    switch (ty.kind) {
      case Type::Struct:
        if (index >= ty.members.size()) return fail("malformed SPIR-V: member index out of range");
        // Members lie one after another in rows with no padding, so a member starts at the sum of
        // the sizes before it. Byte offsets from decorations play no part here.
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

// Builds, splits and rearranges values by moving rows. The caller has already checked that the
// type and id operands exist. Source rows are read into locals before beginDef, since beginDef
// changes the value table.
bool Builder::translateComposite(const Instruction& inst) {
  uint32_t typeId = inst.operand(0), id = inst.operand(1);
  if (!type(typeId) || !validId(id)) return fail("malformed SPIR-V: " + opName(inst.opcode));
  uint32_t rows = rowsOf(typeId);
  switch (inst.opcode) {
    case spv::OpCompositeConstruct: {
      // Constituents may be vectors as well as scalars, so each is kept with its size. A vec4
      // built from a vec2 and two floats collects sizes 2, 1, 1, which land at rows 0, 2 and 3 of
      // the result. The total is checked before any op is emitted.
      std::vector<std::pair<uint32_t, uint32_t>> parts;  // (row, rows)
      uint32_t total = 0;
      for (uint32_t k = 2; k < inst.operandCount(); ++k) {
        const Value* v = rowsValue(inst.operand(k));
        if (!v) return false;
        parts.push_back({v->row, rowsOf(v->type)});
        total += rowsOf(v->type);
      }
      if (total != rows) return fail("malformed SPIR-V: OpCompositeConstruct size");
      Def d = beginDef(id, typeId);
      uint32_t at = 0;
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
    case spv::OpCompositeExtract: {
      if (!need(inst, 3)) return false;
      const Value* v = rowsValue(inst.operand(2));
      if (!v) return false;
      uint32_t offset = 0, resultType = 0;
      if (!compositeOffset(v->type, inst, 3, offset, resultType)) return false;
      if (rowsOf(resultType) != rows) return fail("malformed SPIR-V: OpCompositeExtract type");
      // Taking a part needs no data movement outside loops: the result just points into the rows
      // of the composite at the computed offset.
      aliasOrCopy(id, typeId, v->row + offset);
      return true;
    }
    case spv::OpCompositeInsert: {
      if (!need(inst, 4)) return false;
      const Value* object = rowsValue(inst.operand(2));
      const Value* composite = object ? rowsValue(inst.operand(3)) : nullptr;
      if (!composite) return false;
      uint32_t offset = 0, partType = 0;
      if (!compositeOffset(composite->type, inst, 4, offset, partType)) return false;
      uint32_t objectRow = object->row, compositeRow = composite->row, partRows = rowsOf(partType);
      Def d = beginDef(id, typeId);
      // Copies the whole composite first and then overwrites the inserted part, so the order of
      // the two ops matters. Both write d.row, and a masked value is therefore published once,
      // complete, by endDef. The source composite is left as it was, as SPIR-V values are
      // immutable.
      Op copy{OpKind::Copy};
      copy.dst = d.row; copy.a = compositeRow; copy.rows = static_cast<uint16_t>(rows);
      emit(copy);
      Op part{OpKind::Copy};
      part.dst = d.row + offset; part.a = objectRow; part.rows = static_cast<uint16_t>(partRows);
      emit(part);
      endDef(d);
      return true;
    }
    case spv::OpVectorShuffle: {
      if (!need(inst, 4)) return false;
      const Value* a = rowsValue(inst.operand(2));
      const Value* b = a ? rowsValue(inst.operand(3)) : nullptr;
      if (!b) return false;
      uint32_t aRows = rowsOf(a->type), aRow = a->row, bRow = b->row, bRows = rowsOf(b->type);
      // Resolves every component to an absolute source row. Indices run through the first vector
      // and on into the second: with aRows 3 and bRow 20, component 4 reads row 20 + 4 - 3 = 21.
      // The index 0xFFFFFFFF means an undefined component, which is read from zeroRow_.
      std::vector<uint32_t> src;
      for (uint32_t k = 4; k < inst.operandCount(); ++k) {
        uint32_t c = inst.operand(k);
        if (c == 0xFFFFFFFFu) src.push_back(zeroRow_);
        else if (c < aRows) src.push_back(aRow + c);
        else if (c < aRows + bRows) src.push_back(bRow + c - aRows);
        else return fail("malformed SPIR-V: OpVectorShuffle component out of range");
      }
      if (src.size() != rows) return fail("malformed SPIR-V: OpVectorShuffle size");
      // A swizzle that picks neighbouring rows in order can be an alias. For a vec4 at row 10, yz
      // gives rows 11 and 12 and needs no copy, while zy gives 12 and 11 and does.
      bool contiguous = true;
      for (size_t k = 1; k < src.size(); ++k) contiguous &= src[k] == src[0] + k;
      if (contiguous) {
        aliasOrCopy(id, typeId, src[0]);
        return true;
      }
      Def d = beginDef(id, typeId);
      // Joins neighbouring source rows into one Copy each, to emit fewer ops. Sources 10, 11, 20,
      // 21 become two copies of two rows, at destination offsets 0 and 2. A run is at least one
      // row, so k always advances.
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
    case spv::OpVectorExtractDynamic: {
      if (!need(inst, 4)) return false;
      const Value* vec = rowsValue(inst.operand(2));
      const Value* index = vec ? rowsValue(inst.operand(3)) : nullptr;
      if (!index) return false;
      uint32_t vecRow = vec->row, vecRows = rowsOf(vec->type), indexRow = index->row;
      Def d = beginDef(id, typeId);
      Op op{OpKind::LoadDynamic};
      // The index is known only at run time, so aux passes the largest index that stays inside the
      // vector, for example 3 for a vec4.
      op.dst = d.row; op.a = vecRow; op.b = indexRow; op.aux = vecRows - 1; op.rows = 1;
      emit(op);
      endDef(d);
      return true;
    }
    case spv::OpVectorInsertDynamic: {
      if (!need(inst, 5)) return false;
      const Value* vec = rowsValue(inst.operand(2));
      const Value* comp = vec ? rowsValue(inst.operand(3)) : nullptr;
      const Value* index = comp ? rowsValue(inst.operand(4)) : nullptr;
      if (!index) return false;
      uint32_t vecRow = vec->row, compRow = comp->row, indexRow = index->row;
      Def d = beginDef(id, typeId);
      // Works like OpCompositeInsert with a runtime position: the StoreDynamic must follow the
      // full copy, or the copy would erase the inserted component. The limit in aux is again the
      // last valid index.
      Op copy{OpKind::Copy};
      copy.dst = d.row; copy.a = vecRow; copy.rows = static_cast<uint16_t>(rows);
      emit(copy);
      Op op{OpKind::StoreDynamic};
      op.dst = d.row; op.a = compRow; op.b = indexRow; op.aux = rows - 1; op.rows = 1;
      emit(op);
      endDef(d);
      return true;
    }
    case spv::OpCopyObject: case spv::OpBitcast: case spv::OpUConvert: case spv::OpSConvert:
    case spv::OpFConvert: {
      if (!need(inst, 3)) return false;
      const Value* v = rowsValue(inst.operand(2));
      if (!v) return false;
      // These instructions pass the rows through with their contents unchanged; only the recorded
      // type differs. That works when both types take the same number of rows, so a bitcast that
      // regroups components, such as a two-component vector into one wider scalar, is refused.
      if (rowsOf(v->type) != rows) return failOp(inst, "operand of another size");
      aliasOrCopy(id, typeId, v->row);
      return true;
    }
    default: return failOp(inst);
  }
}

// Turns a chain of indices into a Pointer, mostly at translation time. Constant indices fold into
// ptr.offset and runtime indices accumulate in a row named by ptr.dynamic. Offsets and strides
// count rows for variables but bytes for uniform memory. No memory is accessed until a load or
// store uses the result.
bool Builder::translateAccessChain(const Instruction& inst) {
  if (!need(inst, 3)) return false;
  uint32_t typeId = inst.operand(0), id = inst.operand(1), baseId = inst.operand(2);
  if (!validId(id) || !validId(baseId) || values_[baseId].kind != Value::Ptr)
    return fail("unsupported access chain on " + nameOf(baseId) + " (not a variable)");
  // Works on a copy, so other chains from the same base are unaffected. The base may itself be the
  // result of an access chain, whose offset, dynamic row and layout then carry over.
  Pointer ptr = values_[baseId].ptr;
  for (uint32_t k = 3; k < inst.operandCount(); ++k) {
    uint32_t indexId = inst.operand(k);
    uint32_t index = 0;
    bool isConst = constantIndex(indexId, index);
    const Type& t = types_[ptr.type];
    uint32_t element = 0, elementStride = 0;  // rows or bytes
    if (t.kind == Type::Struct) {
      // Members differ in type and size, so the index has to be a constant: the type for the next
      // step depends on it.
      if (!isConst || index >= t.members.size()) return fail("malformed SPIR-V: struct index in access chain");
      if (ptr.space == Pointer::Rows) {
        for (uint32_t i = 0; i < index; ++i) ptr.offset += rowsOf(t.members[i]);
      } else if (ptr.space == Pointer::Uniform) {
        const auto& members = decorations_[ptr.type].members;
        if (index >= members.size() || members[index].offset == kNone)
          return fail("constant buffer member without an Offset decoration");
        ptr.offset += members[index].offset;
        // SPIR-V decorates the struct member, not the matrix type, with stride and majorness. The
        // pointer has to carry them along until a later index reaches the matrix, possibly through
        // an array.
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
        // Indexing a matrix selects a column. In row-major storage the columns start 4 bytes apart
        // and the components of one column lie a matrix stride apart. With stride 16, column 1
        // starts at byte 4 and its components are at 4, 20, 36 and 52; in column-major storage
        // they would be at 16, 20, 24 and 28.
        elementStride = ptr.rowMajor ? 4 : ptr.matrixStride;
        ptr.componentStride = ptr.rowMajor ? ptr.matrixStride : 4;
      } else {
        elementStride = ptr.componentStride;
      }
    } else {
      // Textures and samplers are selected by slot number while translating, so the index must be
      // constant. It moves the slot and leaves ptr.offset alone.
      if (t.kind != Type::Array || !isConst) return fail("unsupported dynamic index into an array of resources");
      if (index >= t.count) return fail("resource array index out of range");
      ptr.slot += index;
      ptr.type = element;
      continue;
    }
    // A constant index costs no op and can be range-checked here. The check matters because the
    // folded offset no longer shows which array it came from.
    if (isConst) {
      if (index >= t.count) return fail("constant index " + std::to_string(index) + " out of range in access chain");
      ptr.offset += index * elementStride;
    } else {
      const Value* iv = rowsValue(indexId);
      if (!iv) return false;
      // Each runtime index emits one op that takes the index row, the stride in aux and, when
      // bStep is 1, the dynamic offset gathered so far. For element i, component z of a vec4 array
      // variable, the stride is 4 rows and ptr.offset becomes 2.
      Op op{OpKind::DynamicOffset};
      // A fresh row is used rather than updating ptr.dynamic in place, because the base pointer
      // and other chains derived from it may still read the old row.
      op.dst = allocRows(1);
      op.a = iv->row;
      op.aux = elementStride;
      op.bStep = ptr.dynamic != kNone ? 1 : 0;
      op.b = ptr.dynamic != kNone ? ptr.dynamic : 0;
      emit(op);
      ptr.dynamic = op.dst;
    }
    ptr.type = element;
  }
  // Types are compared by id, so the declared pointee must be the very type that the walk arrived
  // at, not merely one of the same shape.
  if (!type(typeId) || types_[typeId].kind != Type::Pointer || types_[typeId].element != ptr.type)
    return fail("malformed SPIR-V: access chain result type");
  Value& v = values_[id];
  v.kind = Value::Ptr;
  v.type = typeId;
  v.ptr = ptr;
  return true;
}

bool Builder::uniformLayout(uint32_t typeId, uint32_t byteOffset, uint32_t dstRow, const Pointer& layout,
                            std::vector<UniformRow>& rows) {
  // Appends one entry for each scalar of the type, pairing a destination row with its byte
  // position. Destination rows are packed while byte positions follow the decorations. It recurses
  // through arrays and structs and may leave entries behind on failure, which is why translateLoad
  // collects into a local vector.
  const Type& t = types_[typeId];
  switch (t.kind) {
    case Type::Int: case Type::Float:
      rows.push_back({dstRow, byteOffset});
      return true;
    case Type::Bool: return fail("unsupported bool inside a constant buffer");
    case Type::Vector:
      // The component stride is not always 4: a column taken from a row-major matrix by an access
      // chain has its components a matrix stride apart.
      for (uint32_t c = 0; c < t.count; ++c) rows.push_back({dstRow + c, byteOffset + c * layout.componentStride});
      return true;
    case Type::Matrix: {
      if (!layout.matrixStride) return fail("constant buffer matrix without a MatrixStride decoration");
      uint32_t r = types_[t.element].count;
      for (uint32_t c = 0; c < t.count; ++c)
        for (uint32_t k = 0; k < r; ++k) {
          // Rows hold matrices column by column whatever the storage order, so only the byte side
          // changes. For a mat3 with stride 16, column 1, component 2 goes to destination row 1 *
          // 3 + 2 = 5 and comes from byte 36 if row-major, or byte 24 if column-major.
          uint32_t off = layout.rowMajor ? k * layout.matrixStride + c * 4 : c * layout.matrixStride + k * 4;
          rows.push_back({dstRow + c * r + k, byteOffset + off});
        }
      return true;
    }
    case Type::Array: {
      uint32_t stride = decorations_[typeId].arrayStride;
      if (!stride) return fail("constant buffer array without an ArrayStride decoration");
      uint32_t er = rowsOf(t.element);
      // Elements are a decorated stride apart in bytes but packed in rows. For floats with stride
      // 16, element 2 is read from byte 32 into row 2. The layout is handed on unchanged, since
      // the matrix decorations of a struct member also cover an array of matrices.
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
        // Matrix layout belongs to each member, so a new Pointer is filled in for it instead of
        // passing on the enclosing layout. Its remaining fields keep their defaults.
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

// Dispatches on the memory the pointer refers to. Resource loads record a slot and emit nothing,
// uniform loads go through a table of byte positions, and variable loads copy or alias rows.
bool Builder::translateLoad(const Instruction& inst) {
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
      // The handle exists only while translating. OpSampledImage and the image instructions read
      // the slot back from the value table.
      v.kind = Value::Texture; v.type = typeId; v.textureSlot = ptr.slot;
      return true;
    case Pointer::Sampler:
      if (types_[typeId].kind != Type::Sampler) return fail("malformed SPIR-V: sampler load type");
      v.kind = Value::Sampler; v.type = typeId; v.samplerSlot = ptr.slot;
      return true;
    case Pointer::Uniform: {
      UniformAccess access;
      access.slot = ptr.slot;
      access.rowBegin = static_cast<uint32_t>(p_.uniformRows.size());
      // The destination rows are written into the table itself, so beginDef has to run before
      // uniformLayout. This is also why the op below sets no dst.
      Def d = beginDef(id, typeId);
      std::vector<UniformRow> rows;
      if (!uniformLayout(typeId, ptr.offset, d.row, ptr, rows)) return false;
      p_.uniformRows.insert(p_.uniformRows.end(), rows.begin(), rows.end());
      access.rowCount = static_cast<uint32_t>(rows.size());
      // The op finds its access record through aux, taken as the table size just before the push.
      // The dynamic row in b holds a byte offset, because access chains into uniform memory use
      // byte strides.
      Op op{ptr.dynamic != kNone ? OpKind::LoadUniformDynamic : OpKind::LoadUniform};
      op.aux = static_cast<uint32_t>(p_.uniformAccesses.size());
      op.b = ptr.dynamic != kNone ? ptr.dynamic : 0;
      p_.uniformAccesses.push_back(access);
      emit(op);
      endDef(d);
      return true;
    }
    case Pointer::Rows: {
      uint32_t rows = rowsOf(typeId);
      // Checks the constant part of the address. Runtime offsets cannot be checked here and are
      // handled through the limit in aux further down.
      if (rows == 0 || ptr.offset + rows > ptr.varRows) return fail("malformed SPIR-V: load type");
      if (ptr.dynamic == kNone) {
        if (ptr.readOnly) {
          aliasOrCopy(id, typeId, ptr.base + ptr.offset);  // inputs never change
        } else {
          // A writable variable must be copied: with an alias, a later store to the variable would
          // also change the value that was loaded before it.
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
      // The largest dynamic offset that keeps the whole read inside the variable. For an array of
      // four vec4, varRows is 16, and loading one element gives 16 - 0 - 4 = 12, the start of the
      // last element.
      op.aux = ptr.varRows - ptr.offset - rows;
      op.rows = static_cast<uint16_t>(rows);
      emit(op);
      endDef(d);
      return true;
    }
  }
  return failOp(inst);
}

// Writes only to variables held in rows; uniform memory, resources and read-only variables are
// refused. Unlike value definitions, a store has no scratch rows and no endDef, since the
// variable's own rows are the destination.
bool Builder::translateStore(const Instruction& inst) {
  if (!need(inst, 2)) return false;
  uint32_t ptrId = inst.operand(0);
  if (!validId(ptrId) || values_[ptrId].kind != Value::Ptr)
    return fail("unsupported store through " + nameOf(ptrId) + " (not a variable)");
  const Pointer& ptr = values_[ptrId].ptr;
  if (ptr.space != Pointer::Rows || ptr.readOnly) return fail("unsupported store to read-only memory " + nameOf(ptrId));
  const Value* src = rowsValue(inst.operand(1));
  if (!src) return false;
  uint32_t rows = rowsOf(ptr.type);
  if (rowsOf(src->type) != rows || ptr.offset + rows > ptr.varRows) return fail("malformed SPIR-V: store type");
  // A static store is always a MaskedCopy, even outside loops, because the variable already holds
  // contents that must survive wherever the mask excludes the write. A runtime offset needs
  // StoreDynamic, with the same limit in aux as a dynamic load.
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

bool Builder::translateExtInst(const Instruction& inst) {
  if (!need(inst, 4)) return false;
  uint32_t set = inst.operand(2), number = inst.operand(3);
  // Instructions of an ignored set are accepted without defining a value for their result id.
  if (validId(set) && ignoredSets_[set]) return true;
  if (set != glslSet_) return failOp(inst, "unknown instruction set");
  // Maps an instruction number to an op and its operand count. vectorAux marks ops that reduce
  // whole vectors to one row and so need the vector length passed separately.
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
    // The F and N forms of min, max and clamp share one op. They differ in GLSL.std.450 only in
    // what is guaranteed for NaN, so a change to the NaN behaviour of the op affects both forms.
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
      return fail("unsupported GLSL.std.450 instruction " + std::to_string(number));
  }
  if (!need(inst, 4 + e.operands)) return false;
  // Remembers where the op will land. After elementwise, the last op may be a MaskedCopy, but the
  // one at this index is the arithmetic op. The reference is taken only afterwards, as adding ops
  // can move the vector's storage.
  size_t before = p_.ops.size();
  if (!elementwise(inst, e.kind, e.operands, 4)) return false;
  Op& op = p_.ops[before];
  if (e.vectorAux) {
    // The result has one row, so the operand length has to travel in aux: distance between two
    // vec3 has rows 1 and aux 3.
    op.aux = rowsOf(values_[inst.operand(4)].type);
    op.aStep = op.bStep = 1;
  }
  // These ops combine whole vectors instead of treating each row alone, so a and b must advance
  // row by row. cStep stays as elementwise chose it, which is 0 for Refract's scalar operand when
  // the result is a vector.
  if (e.kind == OpKind::Normalize || e.kind == OpKind::Reflect || e.kind == OpKind::FaceForward ||
      e.kind == OpKind::Refract || e.kind == OpKind::Cross) {
    op.aStep = op.bStep = 1;  // vector operands (Refract's eta is read as one row)
  }
  return true;
}

// Handles two groups. OpSampledImage and OpImage only combine or separate slots in the value table
// and return early. The rest fill an ImageAccess record, emit one op that refers to it through
// aux, and define a result in rows.
bool Builder::translateImage(const Instruction& inst) {
  uint32_t typeId = inst.operand(0), id = inst.operand(1);
  if (!need(inst, 3) || !validId(id)) return fail("malformed SPIR-V: " + opName(inst.opcode));
  uint32_t handle = inst.operand(2);
  if (!validId(handle)) return fail("malformed SPIR-V: image operand");
  const Value& h = values_[handle];
  Value& v = values_[id];
  switch (inst.opcode) {
    case spv::OpSampledImage: {
      if (!need(inst, 4) || !validId(inst.operand(3))) return fail("malformed SPIR-V: OpSampledImage");
      const Value& s = values_[inst.operand(3)];
      if (h.kind != Value::Texture || s.kind != Value::Sampler)
        return fail("unsupported OpSampledImage operands (textures and samplers must come from variables)");
      v.kind = Value::SampledImage; v.type = typeId; v.textureSlot = h.textureSlot; v.samplerSlot = s.samplerSlot;
      return true;
    }
    case spv::OpImage:
      if (h.kind != Value::SampledImage) return fail("malformed SPIR-V: OpImage operand");
      v.kind = Value::Texture; v.type = typeId; v.textureSlot = h.textureSlot;
      return true;
    default: break;
  }
  ImageAccess a;
  a.textureSlot = h.textureSlot;
  a.samplerSlot = h.samplerSlot;
  bool sampling = inst.opcode == spv::OpImageSampleImplicitLod || inst.opcode == spv::OpImageSampleExplicitLod;
  // Sampling needs a texture together with a sampler, whereas fetches and queries take the texture
  // alone. A module that queries a combined image has to apply OpImage first.
  if (sampling ? h.kind != Value::SampledImage : h.kind != Value::Texture)
    return fail("unsupported image operand of " + opName(inst.opcode));
  OpKind kind = OpKind::ImageSample;
  // Sampling and fetching yield four components; the queries below lower this. The result type is
  // checked against it later, so a size query returning three components, for example, is refused.
  uint32_t resultRows = 4;
  uint32_t next = 3;
  switch (inst.opcode) {
    case spv::OpImageSampleImplicitLod:
      // Implicit LOD comes from how coordinates change between neighbouring pixels, which exists
      // only in the pixel stage.
      if (p_.stage != ShaderStage::Pixel) return fail("implicit-LOD sampling outside a pixel shader");
      a.implicitLod = true;
      break;
    case spv::OpImageSampleExplicitLod: break;
    case spv::OpImageFetch: kind = OpKind::ImageFetch; break;
    case spv::OpImageQuerySizeLod: case spv::OpImageQuerySize:
      kind = OpKind::ImageQuerySize; resultRows = 2; break;
    case spv::OpImageQueryLevels: kind = OpKind::ImageQueryLevels; resultRows = 1; break;
    default: return failOp(inst);
  }
  if (kind == OpKind::ImageSample || kind == OpKind::ImageFetch) {
    if (!need(inst, 4)) return false;
    const Value* coord = rowsValue(inst.operand(3));
    if (!coord) return false;
    // At least two coordinate rows are required, which rules out one-dimensional images. Only the
    // first row is recorded, and further components follow it.
    if (rowsOf(coord->type) < 2) return fail("malformed SPIR-V: image coordinate");
    a.coordinate = coord->row;
    next = 4;
    if (inst.operandCount() > next) {
      // The optional mask is followed by the ids its bits call for, in order from the lowest bit.
      // The Bias, Lod and Grad blocks below must keep that order, or ids would be assigned to the
      // wrong operand.
      uint32_t mask = inst.operand(next++);
      const uint32_t known = spv::ImageOperandsBiasMask | spv::ImageOperandsLodMask | spv::ImageOperandsGradMask;
      if (mask & ~known) {
        uint32_t bit = mask & ~known;
        // Isolates the lowest unsupported bit, since the name lookup takes a bit position. With
        // unsupported bits 0x28, this leaves 0x08 and a shift of 3. The mask is nonzero here, as
        // __builtin_ctz requires.
        bit &= ~(bit - 1);
        int shift = __builtin_ctz(bit);
        return fail(std::string("unsupported image operand ") + spv::ImageOperandsString(shift) + " of " +
                    opName(inst.opcode));
      }
      // Reads the next id and advances next, so each call consumes exactly one operand. Running
      // out of operands is reported as an error.
      auto operandRow = [&](uint32_t& row) {
        if (next >= inst.operandCount()) return fail("malformed SPIR-V: missing image operand");
        const Value* ov = rowsValue(inst.operand(next++));
        if (!ov) return false;
        row = ov->row;
        return true;
      };
      if (mask & spv::ImageOperandsBiasMask) {
        if (!a.implicitLod) return fail("malformed SPIR-V: Bias without implicit LOD");
        a.hasBias = true;
        if (!operandRow(a.bias)) return false;
      }
      if (mask & spv::ImageOperandsLodMask) {
        a.hasLod = true;
        if (!operandRow(a.lod)) return false;
      }
      if (mask & spv::ImageOperandsGradMask) {
        a.hasGrad = true;
        // Grad takes two ids, the x derivative and then the y derivative. The short-circuit
        // evaluation guarantees that they are read in this order.
        if (!operandRow(a.gradX) || !operandRow(a.gradY)) return false;
      }
    }
    if (kind == OpKind::ImageSample && !a.implicitLod && !a.hasLod && !a.hasGrad)
      return fail("malformed SPIR-V: explicit-LOD sampling without Lod or Grad");
  } else if (inst.opcode == spv::OpImageQuerySizeLod) {
    if (!need(inst, 4)) return false;
    const Value* lod = rowsValue(inst.operand(3));
    if (!lod) return false;
    a.hasLod = true;
    a.lod = lod->row;
  }
  if (rowsOf(typeId) != resultRows) return fail("unsupported result type of " + opName(inst.opcode));
  Def d = beginDef(id, typeId);
  Op op{kind};
  op.dst = d.row;
  op.rows = static_cast<uint16_t>(resultRows);
  // The index is taken before the push, so it names the record added on the next line. All checks
  // are finished by now, so a rejected instruction leaves no record behind.
  op.aux = static_cast<uint32_t>(p_.images.size());
  p_.images.push_back(a);
  emit(op);
  endDef(d);
  return true;
}

// Dispatches one instruction and returns false once an error has been reported. Plain arithmetic
// goes straight to elementwise; the few cases that adjust an op afterwards do so at once, while it
// is still among the newest.
bool Builder::translateInstruction(const Instruction& inst) {
  auto binary = [&](OpKind k) { return elementwise(inst, k, 2); };
  auto unary = [&](OpKind k) { return elementwise(inst, k, 1); };
  bool pixel = p_.stage == ShaderStage::Pixel;
  switch (inst.opcode) {
    // Accepted without emitting ops here. Merge instructions and phis describe control flow
    // between blocks, not work within one.
    case spv::OpNop: case spv::OpLine: case spv::OpNoLine: case spv::OpSelectionMerge: case spv::OpLoopMerge:
    case spv::OpPhi:
      return true;
    case spv::OpUndef: {
      if (!need(inst, 2) || !validId(inst.operand(1)) || rowsOf(inst.operand(0)) == 0)
        return fail("unsupported OpUndef");
      // An undefined value reads as zero, which keeps results repeatable. It spans as many rows as
      // its type has, starting at zeroRow_.
      aliasOrCopy(inst.operand(1), inst.operand(0), zeroRow_);
      return true;
    }
    case spv::OpVariable: return declareVariable(inst, false);
    case spv::OpLoad: return translateLoad(inst);
    case spv::OpStore: return translateStore(inst);
    case spv::OpAccessChain: case spv::OpInBoundsAccessChain: return translateAccessChain(inst);
    case spv::OpCopyMemory: {
      if (!need(inst, 2)) return false;
      uint32_t target = inst.operand(0), source = inst.operand(1);
      if (!validId(source) || values_[source].kind != Value::Ptr) return failOp(inst);
      // As a copy into fresh rows, then a masked store.
      uint32_t rows = rowsOf(values_[source].ptr.type);
      // Both sides must be variables in rows without a runtime offset, and the target must be
      // writable. A pointer from an access chain with constant indices also qualifies, because its
      // offset is added to the base.
      if (!rows || values_[source].ptr.space != Pointer::Rows || values_[source].ptr.dynamic != kNone ||
          !validId(target) || values_[target].kind != Value::Ptr || values_[target].ptr.space != Pointer::Rows ||
          values_[target].ptr.dynamic != kNone || values_[target].ptr.readOnly)
        return failOp(inst, "only between whole variables");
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
    case spv::OpCompositeConstruct: case spv::OpCompositeExtract: case spv::OpCompositeInsert:
    case spv::OpVectorShuffle: case spv::OpVectorExtractDynamic: case spv::OpVectorInsertDynamic:
    case spv::OpCopyObject: case spv::OpBitcast: case spv::OpUConvert: case spv::OpSConvert:
    case spv::OpFConvert:
      if (!need(inst, 2)) return false;
      return translateComposite(inst);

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
    // The scalar is broadcast by elementwise: for a mat3, the op covers 9 rows while the scalar
    // operand has step 0.
    case spv::OpVectorTimesScalar: case spv::OpMatrixTimesScalar: return binary(OpKind::FMul);
    case spv::OpDot: {
      if (!binary(OpKind::Dot)) return false;
      // When the value is masked, endDef adds a MaskedCopy after the dot product, which is then
      // second to last. The op has one result row, so the vector length goes into aux.
      Op& op = p_.ops.back().kind == OpKind::Dot ? p_.ops.back() : p_.ops[p_.ops.size() - 2];
      op.aux = rowsOf(values_[inst.operand(2)].type);
      op.aStep = op.bStep = 1;
      return true;
    }
    case spv::OpMatrixTimesVector: case spv::OpVectorTimesMatrix: case spv::OpMatrixTimesMatrix:
    case spv::OpTranspose: case spv::OpOuterProduct: {
      bool one = inst.opcode == spv::OpTranspose;
      if (!need(inst, one ? 3 : 4)) return false;
      const Value* a = rowsValue(inst.operand(2));
      // Transpose has a single operand. Using it for b as well lets the shape checks and row
      // assignments below run without a special case.
      const Value* b = one ? a : (a ? rowsValue(inst.operand(3)) : nullptr);
      if (!b) return false;
      const Type& ta = types_[a->type];
      const Type& tb = types_[b->type];
      auto is = [](const Type& t, Type::Kind k) { return t.kind == k; };
      bool shapes = false;
      switch (inst.opcode) {
        // Each case compares the inner dimensions. A matrix type's count is its number of columns
        // and its element's count is the column height, so a matrix times a vector needs as many
        // components as columns, and a vector times a matrix as many as the column height.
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
      // Dimensions are packed into aux, one byte each, and their order depends on the op. For a
      // matrix of 4 columns and 3 rows times a vec4, aux is 4 | 3 << 8 = 0x304.
      Op op{};
      switch (inst.opcode) {
        case spv::OpMatrixTimesVector:
          op.kind = OpKind::MatrixTimesVector;
          op.aux = ta.count | (types_[ta.element].count << 8);
          break;
        case spv::OpVectorTimesMatrix:
          op.kind = OpKind::VectorTimesMatrix;
          op.aux = tb.count | (types_[tb.element].count << 8);
          break;
        case spv::OpMatrixTimesMatrix:
          op.kind = OpKind::MatrixTimesMatrix;
          // The order differs from the other cases: height of a, columns of a, columns of b. With
          // a of 4 columns by 3 rows and b of 2 columns by 4 rows, aux is 0x20403 and the result
          // has 3 * 2 = 6 rows.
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
      // Derives the result size from the packed bytes, so this must follow the packing order
      // above. The last branch serves both Transpose and OuterProduct, whose results have lo * mid
      // rows.
      uint32_t resultRows = op.kind == OpKind::MatrixTimesVector   ? mid
                            : op.kind == OpKind::VectorTimesMatrix ? lo
                            : op.kind == OpKind::MatrixTimesMatrix ? lo * hi
                                                                    : lo * mid;
      if (rowsOf(inst.operand(0)) != resultRows) return fail("malformed SPIR-V: result type of " + opName(inst.opcode));
      Def d = beginDef(inst.operand(1), inst.operand(0));
      op.dst = d.row;
      op.rows = static_cast<uint16_t>(d.rows);
      emit(op);
      endDef(d);
      return true;
    }

    // Ordered and unordered comparisons need separate ops because they differ on NaN: ordered ones
    // give false and unordered ones true. Swapping one for the other, or negating a comparison
    // without also switching the family, changes results.
    case spv::OpFOrdEqual: return binary(OpKind::FOrdEqual);
    case spv::OpFOrdNotEqual: return binary(OpKind::FOrdNotEqual);
    case spv::OpFOrdLessThan: return binary(OpKind::FOrdLess);
    case spv::OpFOrdGreaterThan: return binary(OpKind::FOrdGreater);
    case spv::OpFOrdLessThanEqual: return binary(OpKind::FOrdLessEqual);
    case spv::OpFOrdGreaterThanEqual: return binary(OpKind::FOrdGreaterEqual);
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
      // Searches backwards for the op just emitted, since a MaskedCopy may follow it. The newest
      // Any or All is the right one. Its aux receives the operand length, because the result
      // itself is a single row.
      for (size_t k = p_.ops.size(); k-- > 0;)
        if (p_.ops[k].kind == OpKind::Any || p_.ops[k].kind == OpKind::All) {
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
    case spv::OpShiftRightArithmetic: return binary(OpKind::ShiftRightArithmetic);
    case spv::OpBitCount: return unary(OpKind::BitCount);
    case spv::OpBitReverse: return unary(OpKind::BitReverse);
    case spv::OpSelect: {
      if (!need(inst, 5)) return false;
      uint32_t typeId = inst.operand(0);
      // Pointers and resource handles occupy no rows, so there is nothing for a row-wise select to
      // choose between.
      if (rowsOf(typeId) == 0) return failOp(inst, "of pointers or resources");
      // A scalar condition with vector choices is broadcast by step 0, so one boolean decides all
      // components; a vector condition decides each separately.
      return elementwise(inst, OpKind::Select, 3);
    }
    case spv::OpConvertFToS: return unary(OpKind::FToS);
    case spv::OpConvertFToU: return unary(OpKind::FToU);
    case spv::OpConvertSToF: return unary(OpKind::SToF);
    case spv::OpConvertUToF: return unary(OpKind::UToF);

    case spv::OpExtInst: return translateExtInst(inst);

    // SPIR-V leaves the precision of the plain derivatives to the implementation, so they share
    // the coarse op. Derivatives compare neighbouring pixels and are refused in other stages.
    case spv::OpDPdx: case spv::OpDPdxCoarse:
      return pixel ? unary(OpKind::DPdxCoarse) : failOp(inst, "outside a pixel shader");
    case spv::OpDPdy: case spv::OpDPdyCoarse:
      return pixel ? unary(OpKind::DPdyCoarse) : failOp(inst, "outside a pixel shader");
    case spv::OpFwidth: case spv::OpFwidthCoarse:
      return pixel ? unary(OpKind::FwidthCoarse) : failOp(inst, "outside a pixel shader");
    case spv::OpDPdxFine: return pixel ? unary(OpKind::DPdxFine) : failOp(inst, "outside a pixel shader");
    case spv::OpDPdyFine: return pixel ? unary(OpKind::DPdyFine) : failOp(inst, "outside a pixel shader");
    case spv::OpFwidthFine: return pixel ? unary(OpKind::FwidthFine) : failOp(inst, "outside a pixel shader");

    case spv::OpSampledImage: case spv::OpImage: case spv::OpImageSampleImplicitLod:
    case spv::OpImageSampleExplicitLod: case spv::OpImageFetch: case spv::OpImageQuerySizeLod:
    case spv::OpImageQuerySize: case spv::OpImageQueryLevels:
      return translateImage(inst);

    // These have neither operands nor a result, so the op carries nothing but its kind.
    case spv::OpEmitVertex: case spv::OpEndPrimitive: {
      if (p_.stage != ShaderStage::Geometry) return failOp(inst, "outside a geometry shader");
      Op op{inst.opcode == spv::OpEmitVertex ? OpKind::EmitVertex : OpKind::EndPrimitive};
      emit(op);
      return true;
    }
    // Calls are expected to have been replaced by the callee's body before translation, so one
    // that reaches this point is an error.
    case spv::OpFunctionCall: return failOp(inst, "left after inlining");
    default: return failOp(inst);
  }
}

}  // namespace gpu::spirv::analysis
