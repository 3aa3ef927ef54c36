// Analysis of a module's variables (module pass 2): the interface, resource
// slots, the register rows of the others; locals of the entry function too.
#include <algorithm>

#include "module_analysis.h"

namespace gpu::spirv::analysis {

// Lays out the registers as constants, then the zero block, then variables. With 10 constant rows
// and a largest type of 16 rows, zeroRow_ is 10 and the first variable starts at row 26.
bool ModuleAnalysis::modulePass2() {
  // A block of zero rows as large as the largest type: undefined values and
  // variables without initializer read it.
  uint32_t largest = 1;
  for (const Type& t : types_) largest = std::max(largest, t.rows);
  zeroRow_ = p_.constantRows;
  zeroRows_ = largest;
  p_.constantRows += largest;
  p_.constantWords.resize(p_.constantRows, 0);
  // From here on allocRows hands out rows from totalRows, so a constant row added later would
  // overlap the first variable.
  p_.totalRows = p_.constantRows;
  for (const Instruction& inst : m_.instructions) {
    // Variables inside functions are left out here; declareVariable handles them when called with
    // global false.
    if (inst.opcode == spv::OpFunction) break;
    if (inst.opcode == spv::OpVariable && !declareVariable(inst, true)) return false;
  }
  return true;
}

// Checks what all variables share, then lets the storage class decide between a resource slot and
// register rows. The helpers complete the pointer in place through v.ptr.
bool ModuleAnalysis::declareVariable(const Instruction& inst, bool global) {
  if (!need(inst, 3)) return false;
  uint32_t ptrType = inst.operand(0), id = inst.operand(1), storage = inst.operand(2);
  if (!define(id)) return false;
  // The storage class is stated twice in SPIR-V, on the pointer type and on the variable, and both
  // must agree.
  if (!type(ptrType) || types_[ptrType].kind != Type::Pointer || types_[ptrType].storage != storage)
    return fail("malformed SPIR-V: variable");
  uint32_t pointee = types_[ptrType].element;
  Value& v = values_[id];
  v.kind = Value::Ptr;
  v.type = ptrType;
  v.ptr.type = pointee;
  // The initializer is optional. It is passed on for register variables, while buffers, textures
  // and samplers have no use for it.
  uint32_t init = inst.operandCount() > 3 ? inst.operand(3) : kNone;
  switch (storage) {
    case spv::StorageClassUniform: return declareConstantBuffer(id, pointee, v.ptr);
    case spv::StorageClassUniformConstant: return declareResource(id, pointee, v.ptr);
    case spv::StorageClassInput: case spv::StorageClassOutput: case spv::StorageClassPrivate:
    case spv::StorageClassFunction:
      return declareRowsVariable(id, pointee, storage, global, init, v.ptr);
    default: return fail(std::string("unsupported storage class ") + spv::StorageClassString(storage));
  }
}

bool ModuleAnalysis::declareConstantBuffer(uint32_t id, uint32_t pointee, Pointer& ptr) {
  const Type& t = types_[pointee];
  const Decoration& d = decorations_[id];
  // A constant buffer is a struct decorated Block. BufferBlock marks the older form of a writable
  // storage buffer, so it is refused even though it shares the Uniform storage class.
  if (decorations_[pointee].bufferBlock || !decorations_[pointee].block || t.kind != Type::Struct)
    return fail("unsupported uniform " + nameOf(id) + " (only constant buffers are supported)");
  if (d.set != 0) return fail("constant buffer " + nameOf(id) + " is not in descriptor set 0");
  if (d.binding < 0 || d.binding >= kMaxConstantBufferSlots)
    return fail("constant buffer " + nameOf(id) + " has binding " + std::to_string(d.binding) + " out of range");
  // No rows are allocated, because the pointer names a buffer slot and not registers.
  ptr.space = Pointer::Uniform;
  ptr.slot = static_cast<uint32_t>(d.binding);
  return true;
}

// Textures and samplers, alone or in arrays of consecutive slots.
bool ModuleAnalysis::declareResource(uint32_t id, uint32_t pointee, Pointer& ptr) {
  // The pointer records a space and a first slot. Textures must be in set 1 and samplers in set 2,
  // so equal binding numbers in the two sets do not clash.
  const Type& t = types_[pointee];
  const Decoration& d = decorations_[id];
  uint32_t element = pointee;
  uint32_t count = 1;
  // One array level is unwrapped. An array of arrays leaves an array as element and ends in the
  // last branch as unsupported.
  if (t.kind == Type::Array) { element = t.element; count = t.count; }
  Type::Kind k = types_[element].kind;
  if (k == Type::Image) {
    if (d.set != 1) return fail("texture " + nameOf(id) + " is not in descriptor set 1");
    // The sign must be tested first: the sum is unsigned, so a binding of -1 with a count of 1
    // would wrap to 0 and pass. An array of 4 at binding 6 takes slots 6 to 9, so its sum of 10
    // may at most equal the limit.
    if (d.binding < 0 || d.binding + count > kMaxTextureSlots)
      return fail("texture " + nameOf(id) + " has binding " + std::to_string(d.binding) + " out of range");
    ptr.space = Pointer::Texture;
  } else if (k == Type::Sampler) {
    if (d.set != 2) return fail("sampler " + nameOf(id) + " is not in descriptor set 2");
    if (d.binding < 0 || d.binding + count > kMaxSamplerSlots)
      return fail("sampler " + nameOf(id) + " has binding " + std::to_string(d.binding) + " out of range");
    ptr.space = Pointer::Sampler;
  } else if (k == Type::SampledImage) {
    return fail("unsupported combined image sampler " + nameOf(id));
  } else {
    return fail("unsupported uniform constant " + nameOf(id));
  }
  ptr.slot = static_cast<uint32_t>(d.binding);
  return true;
}

// Inputs, outputs and private or function variables: register rows.
bool ModuleAnalysis::declareRowsVariable(uint32_t id, uint32_t pointee, uint32_t storage, bool global, uint32_t init,
                                         Pointer& ptr) {
  // Reserves rows for the variable and arranges its starting value. Inputs and outputs are also
  // registered with the interface, with their first row as the place to copy to or from.
  const Type& t = types_[pointee];
  if (t.rows == 0) return fail("unsupported variable " + nameOf(id) + " of an opaque type");
  // Function storage belongs to locals and the other classes to module scope. The two checks
  // matter because global decides below where the starting operation goes.
  if (storage == spv::StorageClassFunction && global) return fail("malformed SPIR-V: global Function variable");
  if (storage != spv::StorageClassFunction && !global) return fail("malformed SPIR-V: local non-Function variable");
  ptr.space = Pointer::Rows;
  ptr.varRows = t.rows;
  ptr.base = allocRows(t.rows);
  if (p_.totalRows > kMaxRows) return fail("shader needs too many registers");
  if (storage == spv::StorageClassInput || storage == spv::StorageClassOutput) {
    // Marks inputs so that code using the pointer can tell they must not be written.
    ptr.readOnly = storage == spv::StorageClassInput;
    if (!declareInterface(id, pointee, storage == spv::StorageClassInput, ptr.base)) return false;
    // Outputs start as zero, so one that the shader does not write still has a defined value.
    // Inputs get no such operation, as it would overwrite what was copied in.
    if (storage == spv::StorageClassOutput) {
      Op zero{OpKind::Broadcast};
      zero.dst = ptr.base; zero.a = zeroRow_; zero.rows = static_cast<uint16_t>(t.rows);
      prologue_.push_back(zero);
      // prologue_ and prologueOutputs_ are parallel lists and must grow together. The id here
      // tells which output the operation clears.
      prologueOutputs_.push_back(id);
    }
    return true;
  }
  // Private and function variables start from their initializer or, without one, from the zero
  // block. That block is as large as the largest type, so it covers this variable's rows.
  Op op{};
  op.dst = ptr.base;
  op.rows = static_cast<uint16_t>(t.rows);
  if (init != kNone) {
    // At module level this accepts constants alone, so an initializer that names another variable
    // stops the analysis with a message.
    const Value* src = rowsValue(init);
    if (!src) return false;
    op.kind = OpKind::Copy;
    op.a = src->row;
  } else {
    op.kind = OpKind::Broadcast;
    op.a = zeroRow_;
  }
  // Module-level variables have no place in the code yet, so their operation waits in the
  // prologue, with 0 as a mark for no output, since 0 is not a valid id. For a local, the
  // operation is emitted at the point of its declaration.
  if (global) {
    prologue_.push_back(op);
    prologueOutputs_.push_back(0);
  } else {
    emit(op);
  }
  return true;
}

// Describes one input or output twice: an IoCopy says which rows to move and from what source, and
// a ShaderIoVariable gives the program's interface its name, location and interpolation. Both are
// pushed at the end, so equal indices in the two lists mean the same variable.
bool ModuleAnalysis::declareInterface(uint32_t id, uint32_t pointee, bool input, uint32_t row) {
  const Decoration& d = decorations_[id];
  const Type* t = &types_[pointee];
  IoCopy io;
  io.row = row;
  // A geometry shader sees its inputs once per vertex of the primitive, as arrays. The primitive
  // id belongs to the whole primitive, so it is not an array and skips this step.
  if (p_.stage == ShaderStage::Geometry && input && d.builtin != spv::BuiltInPrimitiveId) {
    if (t->kind != Type::Array || t->count > static_cast<uint32_t>(kMaxGeometryInputVertices))
      return fail("geometry shader input " + nameOf(id) + " is not an array of vertices");
    // The pipeline feeds as many vertices as the input primitive has.
    if (t->count != static_cast<uint32_t>(geometryInputVertices_))
      return fail("geometry shader input " + nameOf(id) + " has " + std::to_string(t->count) +
                  " vertices but its input primitive has " + std::to_string(geometryInputVertices_));
    io.vertices = static_cast<uint8_t>(t->count);
    // The rest of the checks look at one vertex. For an array of 3 vectors of 4, vertices is 3 and
    // components becomes 4, over 12 rows from row.
    t = &types_[t->element];
  }
  if (t->kind == Type::Vector) {
    if (!isScalarType(t->element)) return fail("unsupported interface variable " + nameOf(id));
    io.components = static_cast<uint8_t>(t->count);
  } else if (isScalarType(pointee) || (io.vertices && t->kind != Type::Struct && t->rows == 1)) {
    // Reached by a plain scalar and by a per-vertex scalar: an array of 3 floats gives vertices 3
    // and components 1.
    io.components = 1;
  } else {
    return fail("unsupported interface variable " + nameOf(id) + " (only scalars and vectors)");
  }
  ShaderIoVariable var;
  // The count test comes first because indexing the map with an unnamed id would add an empty
  // entry.
  var.name = names_.count(id) ? names_[id] : std::string();
  var.components = io.components;
  // Flat wins when both decorations are present.
  if (d.flat) var.interpolation = Interpolation::Flat;
  else if (d.noPerspective) var.interpolation = Interpolation::NoPerspective;
  // A negative builtin means that the variable has none and is matched by location. For built-ins,
  // ok records whether the stage and direction allow this one.
  if (d.builtin >= 0) {
    bool ok = false;
    switch (d.builtin) {
      case spv::BuiltInPosition:
        // A vertex shader may write the position but not read it. A geometry shader reads it per
        // input vertex and writes it per emitted vertex, so both directions pass.
        ok = (p_.stage == ShaderStage::Vertex && !input) || p_.stage == ShaderStage::Geometry;
        io.source = IoSource::Position; var.builtin = BuiltIn::Position;
        break;
      case spv::BuiltInFragCoord:
        ok = p_.stage == ShaderStage::Pixel && input;
        io.source = IoSource::FragCoord; var.builtin = BuiltIn::FragCoord;
        break;
      case spv::BuiltInVertexIndex:
        ok = p_.stage == ShaderStage::Vertex && input;
        io.source = IoSource::VertexIndex; var.builtin = BuiltIn::VertexIndex;
        break;
      case spv::BuiltInPrimitiveId:
        ok = input && (p_.stage == ShaderStage::Pixel || p_.stage == ShaderStage::Geometry);
        io.source = IoSource::PrimitiveId; var.builtin = BuiltIn::PrimitiveId;
        break;
      case spv::BuiltInFrontFacing:
        ok = p_.stage == ShaderStage::Pixel && input;
        io.source = IoSource::FrontFacing; var.builtin = BuiltIn::FrontFacing;
        break;
      // ok stays false, so an unknown built-in gets the same message as a known one in the wrong
      // stage or direction.
      default: break;
    }
    if (!ok)
      return fail(std::string("unsupported built-in ") + spv::BuiltInString(d.builtin) + " as " +
                  (input ? "input" : "output") + " of this stage");
  } else {
    // The location of a pixel shader output is a render target index, so it has its own limit.
    int limit = (p_.stage == ShaderStage::Pixel && !input) ? kMaxRenderTargets : kMaxIoLocations;
    if (d.location < 0 || d.location >= limit)
      return fail("interface variable " + nameOf(id) + " has location " + std::to_string(d.location) + " out of range");
    io.location = static_cast<uint8_t>(d.location);
    var.location = d.location;
  }
  (input ? p_.inputCopies : p_.outputCopies).push_back(io);
  (input ? p_.inputs : p_.outputs).push_back(var);
  return true;
}

}  // namespace gpu::spirv::analysis
