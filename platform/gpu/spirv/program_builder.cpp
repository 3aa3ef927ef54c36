// Analysis of a SPIR-V module into a Program: the module level.
//
// Sections:
//   1. Module pass 1: capabilities, entry point, modes, decorations, types, constants
//   2. Module pass 2: global variables, the interface and resource slots
//   3. The entry function and the result
//
// Every operand is resolved to register rows at analysis; anything not
// supported is rejected here with a message naming it, so execution never
// meets it.  Function layout and instruction translation live in
// control_flow.cpp and instruction_translation.cpp.
#include "program_builder.h"

#include <algorithm>

#include "builder.h"
#include "program_check.h"

namespace gpu::spirv {

namespace analysis {

// ---------------------------------------------------------------------------
// 1. Module pass 1

bool Builder::modulePass1() {
  for (const Instruction& inst : m_.instructions) {
    switch (inst.opcode) {
      case spv::OpCapability: {
        if (!need(inst, 1)) return false;
        uint32_t cap = inst.operand(0);
        switch (cap) {
          case spv::CapabilityShader: case spv::CapabilityGeometry: case spv::CapabilityMatrix:
          case spv::CapabilityImageQuery: case spv::CapabilityDerivativeControl:
            break;
          default: return fail(std::string("unsupported SPIR-V capability ") + spv::CapabilityString(cap));
        }
        break;
      }
      case spv::OpExtension: {
        std::string name = inst.string(0);
        if (name != "SPV_GOOGLE_hlsl_functionality1" && name != "SPV_GOOGLE_user_type" &&
            name != "SPV_KHR_non_semantic_info")
          return fail("unsupported SPIR-V extension " + name);
        break;
      }
      case spv::OpExtInstImport: {
        if (!need(inst, 2) || !define(inst.operand(0))) return fail("malformed SPIR-V: OpExtInstImport");
        std::string name = inst.string(1);
        uint32_t id = inst.operand(0);
        values_[id].kind = Value::ExtSet;
        if (name == "GLSL.std.450") glslSet_ = id;
        else if (name.rfind("NonSemantic.", 0) == 0) ignoredSets_[id] = true;
        else return fail("unsupported extended instruction set " + name);
        break;
      }
      case spv::OpMemoryModel:
        if (!need(inst, 2)) return false;
        if (inst.operand(0) != spv::AddressingModelLogical)
          return fail(std::string("unsupported addressing model ") + spv::AddressingString(inst.operand(0)));
        break;
      case spv::OpEntryPoint:
        if (!need(inst, 3)) return false;
        if (entryFunction_ == kNone) {
          executionModel_ = inst.operand(0);
          entryFunction_ = inst.operand(1);
        }
        break;
      case spv::OpExecutionMode: {
        if (!need(inst, 2)) return false;
        if (inst.operand(0) != entryFunction_) break;
        uint32_t mode = inst.operand(1);
        switch (mode) {
          case spv::ExecutionModeOriginUpperLeft: case spv::ExecutionModeEarlyFragmentTests: break;
          case spv::ExecutionModeInvocations:
            if (inst.operandCount() < 3 || inst.operand(2) != 1)
              return fail("unsupported geometry shader instancing (Invocations other than 1)");
            break;
          case spv::ExecutionModeInputPoints:
            p_.inputPrimitive = GeometryPrimitive::Point; geometryInputVertices_ = 1; break;
          case spv::ExecutionModeInputLines:
            p_.inputPrimitive = GeometryPrimitive::Line; geometryInputVertices_ = 2; break;
          case spv::ExecutionModeTriangles:
            p_.inputPrimitive = GeometryPrimitive::Triangle; geometryInputVertices_ = 3; break;
          case spv::ExecutionModeOutputVertices:
            if (inst.operandCount() < 3) return fail("malformed SPIR-V: OutputVertices without a count");
            p_.maxVertices = static_cast<int>(std::min<uint32_t>(inst.operand(2), 1024));
            break;
          case spv::ExecutionModeOutputPoints: p_.outputTopology = GeometryOutputTopology::PointList; break;
          case spv::ExecutionModeOutputLineStrip: p_.outputTopology = GeometryOutputTopology::LineStrip; break;
          case spv::ExecutionModeOutputTriangleStrip:
            p_.outputTopology = GeometryOutputTopology::TriangleStrip;
            break;
          default: return fail(std::string("unsupported execution mode ") + spv::ExecutionModeString(mode));
        }
        break;
      }
      case spv::OpExecutionModeId: return failOp(inst);
      case spv::OpName:
        if (need(inst, 1) && validId(inst.operand(0))) names_[inst.operand(0)] = inst.string(1);
        break;
      case spv::OpDecorate: case spv::OpMemberDecorate: {
        bool member = inst.opcode == spv::OpMemberDecorate;
        if (!need(inst, member ? 3 : 2) || !validId(inst.operand(0))) return fail("malformed SPIR-V: decoration");
        Decoration& d = decorations_[inst.operand(0)];
        uint32_t at = member ? 2 : 1;
        uint32_t kind = inst.operand(at);
        uint32_t arg = inst.operandCount() > at + 1 ? inst.operand(at + 1) : 0;
        MemberDecoration* md = nullptr;
        if (member) {
          uint32_t index = inst.operand(1);
          if (index > 4096) return fail("malformed SPIR-V: member index out of range");
          if (d.members.size() <= index) d.members.resize(index + 1);
          md = &d.members[index];
        }
        switch (kind) {
          case spv::DecorationDescriptorSet: d.set = static_cast<int>(arg); break;
          case spv::DecorationBinding: d.binding = static_cast<int>(arg); break;
          case spv::DecorationLocation: d.location = static_cast<int>(arg); break;
          case spv::DecorationBuiltIn:
            if (md) md->builtin = static_cast<int>(arg); else d.builtin = static_cast<int>(arg);
            break;
          case spv::DecorationBlock: d.block = true; break;
          case spv::DecorationBufferBlock: d.bufferBlock = true; break;
          case spv::DecorationArrayStride: d.arrayStride = arg; break;
          case spv::DecorationOffset: if (md) md->offset = arg; break;
          case spv::DecorationMatrixStride: if (md) md->matrixStride = arg; break;
          case spv::DecorationRowMajor: if (md) md->rowMajor = true; break;
          case spv::DecorationColMajor: if (md) md->rowMajor = false; break;
          case spv::DecorationComponent:
            if (arg != 0) return fail("unsupported interface packing (Component decoration)");
            break;
          case spv::DecorationSpecId:
          case spv::DecorationFlat: d.flat = true; break;
          case spv::DecorationNoPerspective: d.noPerspective = true; break;
          case spv::DecorationRelaxedPrecision:
          case spv::DecorationCentroid: case spv::DecorationSample: case spv::DecorationInvariant:
          case spv::DecorationNonWritable: case spv::DecorationNonReadable: case spv::DecorationRestrict:
          case spv::DecorationAliased: case spv::DecorationVolatile: case spv::DecorationCoherent:
          case spv::DecorationNoContraction: case spv::DecorationUserSemantic: case spv::DecorationUserTypeGOOGLE:
            break;
          default: return fail(std::string("unsupported decoration ") + spv::DecorationString(kind));
        }
        break;
      }
      case spv::OpDecorateString: case spv::OpMemberDecorateString:
      case spv::OpSource: case spv::OpSourceContinued: case spv::OpSourceExtension: case spv::OpString:
      case spv::OpMemberName: case spv::OpModuleProcessed: case spv::OpLine: case spv::OpNoLine:
      case spv::OpNop:
        break;
      case spv::OpTypeVoid: case spv::OpTypeBool: case spv::OpTypeInt: case spv::OpTypeFloat:
      case spv::OpTypeVector: case spv::OpTypeMatrix: case spv::OpTypeArray: case spv::OpTypeStruct:
      case spv::OpTypePointer: case spv::OpTypeImage: case spv::OpTypeSampler: case spv::OpTypeSampledImage:
      case spv::OpTypeFunction: case spv::OpTypeRuntimeArray: case spv::OpTypeForwardPointer:
        if (!declareType(inst)) return false;
        break;
      case spv::OpConstantTrue: case spv::OpConstantFalse: case spv::OpConstant:
      case spv::OpConstantComposite: case spv::OpConstantNull: case spv::OpSpecConstantTrue:
      case spv::OpSpecConstantFalse: case spv::OpSpecConstant: case spv::OpSpecConstantComposite:
      case spv::OpUndef:
        if (!declareConstant(inst)) return false;
        break;
      case spv::OpSpecConstantOp: return failOp(inst);
      case spv::OpVariable: case spv::OpFunction: case spv::OpFunctionParameter: case spv::OpFunctionEnd:
      case spv::OpLabel:
        break;  // pass 2 and the functions
      default:
        break;  // function bodies are checked when translated
    }
    if (inst.opcode == spv::OpFunction) break;
  }
  if (entryFunction_ == kNone) return fail("SPIR-V module has no entry point");
  switch (executionModel_) {
    case spv::ExecutionModelVertex: p_.stage = ShaderStage::Vertex; break;
    case spv::ExecutionModelGeometry: p_.stage = ShaderStage::Geometry; break;
    case spv::ExecutionModelFragment: p_.stage = ShaderStage::Pixel; break;
    default: return fail(std::string("unsupported execution model ") + spv::ExecutionModelString(executionModel_));
  }
  if (p_.stage == ShaderStage::Geometry) {
    if (geometryInputVertices_ == 0) return fail("geometry shader without a supported input primitive");
    if (p_.maxVertices <= 0) return fail("geometry shader without a maximum vertex count");
  }
  return true;
}

bool Builder::declareType(const Instruction& inst) {
  if (!need(inst, 1)) return false;
  uint32_t id = inst.operand(0);
  if (!define(id)) return false;
  Type& t = types_[id];
  auto operandType = [&](uint32_t i) -> const Type* {
    if (inst.operandCount() <= i || !validId(inst.operand(i))) return nullptr;
    const Type& e = types_[inst.operand(i)];
    return e.kind == Type::Void && inst.opcode != spv::OpTypePointer && inst.opcode != spv::OpTypeFunction
               ? nullptr : &e;
  };
  switch (inst.opcode) {
    case spv::OpTypeVoid: t.kind = Type::Void; break;
    case spv::OpTypeBool: t.kind = Type::Bool; t.rows = 1; break;
    case spv::OpTypeInt:
    case spv::OpTypeFloat:
      if (!need(inst, 2)) return false;
      if (inst.operand(1) != 32)
        return fail("unsupported " + std::to_string(inst.operand(1)) + "-bit " +
                    (inst.opcode == spv::OpTypeInt ? "integer" : "float") + " type");
      t.kind = inst.opcode == spv::OpTypeInt ? Type::Int : Type::Float;
      t.isSigned = inst.opcode == spv::OpTypeInt && inst.operandCount() > 2 && inst.operand(2) != 0;
      t.rows = 1;
      break;
    case spv::OpTypeVector: {
      const Type* e = operandType(1);
      if (!e || !need(inst, 3) || inst.operand(2) < 2 || inst.operand(2) > 4) return fail("malformed SPIR-V: vector type");
      t.kind = Type::Vector; t.element = inst.operand(1); t.count = inst.operand(2); t.rows = t.count;
      break;
    }
    case spv::OpTypeMatrix: {
      const Type* e = operandType(1);
      if (!e || e->kind != Type::Vector || !need(inst, 3) || inst.operand(2) < 2 || inst.operand(2) > 4)
        return fail("malformed SPIR-V: matrix type");
      t.kind = Type::Matrix; t.element = inst.operand(1); t.count = inst.operand(2); t.rows = t.count * e->rows;
      break;
    }
    case spv::OpTypeArray: {
      const Type* e = operandType(1);
      uint32_t length = 0;
      if (!e || !need(inst, 3) || !constantIndex(inst.operand(2), length) || length == 0)
        return fail("malformed SPIR-V: array type");
      if (static_cast<uint64_t>(length) * std::max<uint32_t>(e->rows, 1) > kMaxRows)
        return fail("array of " + std::to_string(length) + " elements is too large for the executor's registers");
      t.kind = Type::Array; t.element = inst.operand(1); t.count = length; t.rows = length * e->rows;
      break;
    }
    case spv::OpTypeRuntimeArray: return fail("unsupported runtime-sized array type");
    case spv::OpTypeForwardPointer: return failOp(inst);
    case spv::OpTypeStruct: {
      t.kind = Type::Struct;
      uint64_t rows = 0;
      for (uint32_t i = 1; i < inst.operandCount(); ++i) {
        const Type* e = operandType(i);
        if (!e) return fail("malformed SPIR-V: struct member type");
        t.members.push_back(inst.operand(i));
        rows += e->rows;
      }
      if (rows > kMaxRows) return fail("struct is too large for the executor's registers");
      t.rows = static_cast<uint32_t>(rows);
      break;
    }
    case spv::OpTypePointer: {
      if (!need(inst, 3) || !operandType(2)) return fail("malformed SPIR-V: pointer type");
      uint32_t storage = inst.operand(1);
      switch (storage) {
        case spv::StorageClassFunction: case spv::StorageClassPrivate: case spv::StorageClassInput:
        case spv::StorageClassOutput: case spv::StorageClassUniform: case spv::StorageClassUniformConstant:
          break;
        default: return fail(std::string("unsupported storage class ") + spv::StorageClassString(storage));
      }
      t.kind = Type::Pointer; t.storage = storage; t.element = inst.operand(2);
      break;
    }
    case spv::OpTypeImage: {
      if (!need(inst, 8)) return fail("malformed SPIR-V: image type");
      const Type* sampled = operandType(1);
      uint32_t dim = inst.operand(2), depth = inst.operand(3), arrayed = inst.operand(4), ms = inst.operand(5);
      uint32_t sampledMode = inst.operand(6), format = inst.operand(7);
      if (dim != spv::Dim2D) return fail(std::string("unsupported image dimension ") + spv::DimensionString(dim));
      if (arrayed) return fail("unsupported arrayed image (Texture2DArray)");
      if (ms) return fail("unsupported multisampled image (Texture2DMS)");
      if (depth == 1) return fail("unsupported depth-comparison image");
      if (sampledMode != 1)
        return fail(sampledMode == 2 ? "unsupported storage image (RWTexture2D)" : "unsupported image without sampling mode");
      if (format != spv::ImageFormatUnknown)
        return fail(std::string("unsupported image format ") + spv::ImageFormatString(format));
      if (!sampled || sampled->kind != Type::Float) return fail("unsupported image with a non-float sampled type");
      t.kind = Type::Image;
      break;
    }
    case spv::OpTypeSampler: t.kind = Type::Sampler; break;
    case spv::OpTypeSampledImage: t.kind = Type::SampledImage; t.element = inst.operand(1); break;
    case spv::OpTypeFunction: t.kind = Type::Function; break;
    default: return failOp(inst);
  }
  return true;
}

bool Builder::declareConstant(const Instruction& inst) {
  if (!need(inst, 2)) return false;
  uint32_t typeId = inst.operand(0), id = inst.operand(1);
  if (!define(id)) return false;
  if (!type(typeId)) return fail("malformed SPIR-V: constant");
  const Type& t = types_[typeId];
  if (t.rows == 0) return fail("unsupported constant of type " + nameOf(typeId));
  Value& v = values_[id];
  v.kind = Value::Rows;
  v.type = typeId;
  v.constant = true;
  switch (inst.opcode) {
    case spv::OpConstantTrue: case spv::OpSpecConstantTrue: v.words = {1}; break;
    case spv::OpConstantFalse: case spv::OpSpecConstantFalse: v.words = {0}; break;
    case spv::OpConstant: case spv::OpSpecConstant:
      if (!need(inst, 3) || t.rows != 1) return fail("malformed SPIR-V: scalar constant");
      v.words = {inst.operand(2)};
      break;
    case spv::OpConstantComposite: case spv::OpSpecConstantComposite:
      for (uint32_t i = 2; i < inst.operandCount(); ++i) {
        uint32_t part = inst.operand(i);
        if (!validId(part) || !values_[part].constant) return fail("malformed SPIR-V: composite constant part");
        v.words.insert(v.words.end(), values_[part].words.begin(), values_[part].words.end());
      }
      if (v.words.size() != t.rows) return fail("malformed SPIR-V: composite constant size");
      break;
    case spv::OpConstantNull: case spv::OpUndef: v.words.assign(t.rows, 0); break;
    default: return failOp(inst);
  }
  v.row = p_.constantRows;
  p_.constantRows += t.rows;
  p_.constantWords.insert(p_.constantWords.end(), v.words.begin(), v.words.end());
  if (p_.constantRows > kMaxRows) return fail("too many constants for the executor's registers");
  return true;
}

// ---------------------------------------------------------------------------
// 2. Module pass 2: global variables

bool Builder::modulePass2() {
  // A block of zero rows as large as the largest type: undefined values and
  // variables without initializer read it.
  uint32_t largest = 1;
  for (const Type& t : types_) largest = std::max(largest, t.rows);
  zeroRow_ = p_.constantRows;
  zeroRows_ = largest;
  p_.constantRows += largest;
  p_.constantWords.resize(p_.constantRows, 0);
  p_.totalRows = p_.constantRows;
  for (const Instruction& inst : m_.instructions) {
    if (inst.opcode == spv::OpFunction) break;
    if (inst.opcode == spv::OpVariable && !declareVariable(inst, true)) return false;
  }
  return true;
}

bool Builder::declareVariable(const Instruction& inst, bool global) {
  if (!need(inst, 3)) return false;
  uint32_t ptrType = inst.operand(0), id = inst.operand(1), storage = inst.operand(2);
  if (!define(id)) return false;
  if (!type(ptrType) || types_[ptrType].kind != Type::Pointer || types_[ptrType].storage != storage)
    return fail("malformed SPIR-V: variable");
  uint32_t pointee = types_[ptrType].element;
  const Type& t = types_[pointee];
  const Decoration& d = decorations_[id];
  Value& v = values_[id];
  v.kind = Value::Ptr;
  v.type = ptrType;
  Pointer& ptr = v.ptr;
  ptr.type = pointee;
  uint32_t init = inst.operandCount() > 3 ? inst.operand(3) : kNone;

  switch (storage) {
    case spv::StorageClassUniform: {
      if (decorations_[pointee].bufferBlock || !decorations_[pointee].block || t.kind != Type::Struct)
        return fail("unsupported uniform " + nameOf(id) + " (only constant buffers are supported)");
      if (d.set != 0) return fail("constant buffer " + nameOf(id) + " is not in descriptor set 0");
      if (d.binding < 0 || d.binding >= kMaxConstantBufferSlots)
        return fail("constant buffer " + nameOf(id) + " has binding " + std::to_string(d.binding) + " out of range");
      ptr.space = Pointer::Uniform;
      ptr.slot = static_cast<uint32_t>(d.binding);
      return true;
    }
    case spv::StorageClassUniformConstant: {
      uint32_t element = pointee;
      uint32_t count = 1;
      if (t.kind == Type::Array) { element = t.element; count = t.count; }
      Type::Kind k = types_[element].kind;
      if (k == Type::Image) {
        if (d.set != 1) return fail("texture " + nameOf(id) + " is not in descriptor set 1");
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
    case spv::StorageClassInput: case spv::StorageClassOutput: case spv::StorageClassPrivate:
    case spv::StorageClassFunction: {
      if (t.rows == 0) return fail("unsupported variable " + nameOf(id) + " of an opaque type");
      if (storage == spv::StorageClassFunction && global) return fail("malformed SPIR-V: global Function variable");
      if (storage != spv::StorageClassFunction && !global) return fail("malformed SPIR-V: local non-Function variable");
      ptr.space = Pointer::Rows;
      ptr.varRows = t.rows;
      ptr.base = allocRows(t.rows);
      if (p_.totalRows > kMaxRows) return fail("shader needs too many registers");
      if (storage == spv::StorageClassInput || storage == spv::StorageClassOutput) {
        ptr.readOnly = storage == spv::StorageClassInput;
        if (!declareInterface(id, pointee, storage == spv::StorageClassInput, ptr.base)) return false;
        if (storage == spv::StorageClassOutput) {
          Op zero{OpKind::Broadcast};
          zero.dst = ptr.base; zero.a = zeroRow_; zero.rows = static_cast<uint16_t>(t.rows);
          prologue_.push_back(zero);
          prologueOutputs_.push_back(id);
        }
        return true;
      }
      Op op{};
      op.dst = ptr.base;
      op.rows = static_cast<uint16_t>(t.rows);
      if (init != kNone) {
        const Value* src = rowsValue(init);
        if (!src) return false;
        op.kind = OpKind::Copy;
        op.a = src->row;
      } else {
        op.kind = OpKind::Broadcast;
        op.a = zeroRow_;
      }
      if (global) {
        prologue_.push_back(op);
        prologueOutputs_.push_back(0);
      } else {
        emit(op);
      }
      return true;
    }
    default: return fail(std::string("unsupported storage class ") + spv::StorageClassString(storage));
  }
}

bool Builder::declareInterface(uint32_t id, uint32_t pointee, bool input, uint32_t row) {
  const Decoration& d = decorations_[id];
  const Type* t = &types_[pointee];
  IoCopy io;
  io.row = row;
  if (p_.stage == ShaderStage::Geometry && input && d.builtin != spv::BuiltInPrimitiveId) {
    if (t->kind != Type::Array || t->count > static_cast<uint32_t>(kMaxGeometryInputVertices))
      return fail("geometry shader input " + nameOf(id) + " is not an array of vertices");
    io.vertices = static_cast<uint8_t>(t->count);
    t = &types_[t->element];
  }
  if (t->kind == Type::Vector) {
    if (!isScalarType(t->element)) return fail("unsupported interface variable " + nameOf(id));
    io.components = static_cast<uint8_t>(t->count);
  } else if (isScalarType(pointee) || (io.vertices && t->kind != Type::Struct && t->rows == 1)) {
    io.components = 1;
  } else {
    return fail("unsupported interface variable " + nameOf(id) + " (only scalars and vectors)");
  }
  ShaderIoVariable var;
  var.name = names_.count(id) ? names_[id] : std::string();
  var.components = io.components;
  if (d.flat) var.interpolation = Interpolation::Flat;
  else if (d.noPerspective) var.interpolation = Interpolation::NoPerspective;
  if (d.builtin >= 0) {
    bool ok = false;
    switch (d.builtin) {
      case spv::BuiltInPosition:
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
      default: break;
    }
    if (!ok)
      return fail(std::string("unsupported built-in ") + spv::BuiltInString(d.builtin) + " as " +
                  (input ? "input" : "output") + " of this stage");
  } else {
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

// ---------------------------------------------------------------------------
// 3. The entry function

bool Builder::build() {
  types_.assign(m_.idBound, Type{});
  defined_.assign(m_.idBound, false);
  decorations_.assign(m_.idBound, Decoration{});
  values_.assign(m_.idBound, Value{});
  ignoredSets_.assign(m_.idBound, false);
  if (!modulePass1() || !modulePass2()) return false;
  // The entry function.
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
  if (!found || end == 0) return fail("SPIR-V module lacks the entry point's function body");
  return translateFunction(begin, end);
}

}  // namespace analysis

bool buildProgram(const Module& module, Program& program, std::string& error) {
  program = Program{};
  error.clear();
  analysis::Builder builder(module, program, error);
  if (builder.build()) return checkProgram(program, error);
  if (error.empty()) error = "SPIR-V module rejected";
  return false;
}

}  // namespace gpu::spirv
