// Analysis of a SPIR-V module into a Program.
//
// Sections:
//   1. Module-level state: types, decorations, values
//   2. Module pass 1: capabilities, entry point, modes, decorations, types, constants
//   3. Module pass 2: global variables, the interface and resource slots
//   4. Function layout: blocks in structured order, loops, values that leave loops
//   5. Instruction translation, by family
//   6. Terminators, edges and phi copies
//
// Every operand is resolved here to register rows; anything not supported is
// rejected here with a message naming it, so execution never meets it.
#define SPV_ENABLE_UTILITY_CODE
#include "program_builder.h"

#include <glslang/SPIRV/GLSL.std.450.h>
#include <glslang/SPIRV/doc.h>
#include <glslang/SPIRV/spirv.hpp>

#include <algorithm>
#include <unordered_map>

namespace gpu::spirv {

namespace {

constexpr uint32_t kMaxRows = 16384;  // register rows of one shader (4 MiB of scratch at 64 lanes)
constexpr uint32_t kNone = ~0u;

// ---------------------------------------------------------------------------
// 1. Module-level state

struct Type {
  enum Kind : uint8_t { Void, Bool, Int, Float, Vector, Matrix, Array, Struct, Pointer, Image, Sampler,
                        SampledImage, Function } kind = Void;
  bool isSigned = false;
  uint32_t element = 0;  // vector component, matrix column, array element, pointee
  uint32_t count = 0;    // vector size, matrix columns, array length
  uint32_t storage = 0;  // pointer storage class
  std::vector<uint32_t> members;
  uint32_t rows = 0;     // register rows of a value of this type
};

struct MemberDecoration {
  uint32_t offset = kNone;
  uint32_t matrixStride = 0;
  bool rowMajor = false;
  int builtin = -1;
};

struct Decoration {
  int set = -1, binding = -1, location = -1, builtin = -1;
  bool block = false, bufferBlock = false;
  uint32_t arrayStride = 0;
  std::vector<MemberDecoration> members;
};

struct Pointer {
  enum Space : uint8_t { Rows, Uniform, Texture, Sampler } space = Rows;
  uint32_t type = 0;       // pointee type
  uint32_t base = 0;       // Rows: the variable's first row
  uint32_t varRows = 0;    // Rows: the variable's size
  uint32_t offset = 0;     // Rows: constant row offset; Uniform: constant byte offset
  uint32_t dynamic = kNone;  // row of a per-lane offset (rows or bytes), added to offset
  bool readOnly = false;
  uint32_t slot = 0;       // Uniform, Texture, Sampler
  uint32_t componentStride = 4;  // Uniform: bytes between vector components
  uint32_t matrixStride = 0;
  bool rowMajor = false;
};

struct Value {
  enum Kind : uint8_t { None, Rows, Ptr, Texture, Sampler, SampledImage, Label, Function, ExtSet } kind = None;
  uint32_t type = 0;
  uint32_t row = 0;
  Pointer ptr;
  uint32_t textureSlot = 0, samplerSlot = 0;
  bool constant = false;
  std::vector<uint32_t> words;  // constant contents, one word per row
};

struct BlockInfo {
  uint32_t label = 0;
  size_t first = 0;         // first instruction after OpLabel
  size_t terminator = 0;    // index of the terminator
  uint32_t merge = kNone;   // merge block label (selection or loop)
  uint32_t continueTarget = kNone;
  bool isLoopHeader = false;
  std::vector<uint32_t> successors;  // labels
  int order = -1;           // linear index, -1 when unreachable
  bool backEdgeTarget = false;
};

struct PhiInfo {
  uint32_t id = 0, type = 0, real = 0, shadow = kNone;
  std::vector<std::pair<uint32_t, uint32_t>> incoming;  // (value, parent label)
};

std::string opName(uint32_t opcode) {
  const char* name = spv::OpcodeString(static_cast<int>(opcode));
  if (!name || std::string(name) == "Bad") return "opcode " + std::to_string(opcode);
  return name;
}

class Builder {
 public:
  Builder(const Module& module, Program& program, std::string& error)
      : m_(module), p_(program), error_(error) {}
  bool build();

 private:
  const Module& m_;
  Program& p_;
  std::string& error_;

  std::vector<Type> types_;
  std::vector<Decoration> decorations_;
  std::vector<Value> values_;
  std::unordered_map<uint32_t, std::string> names_;
  uint32_t glslSet_ = kNone;
  std::vector<bool> ignoredSets_;
  uint32_t entryFunction_ = kNone;
  uint32_t executionModel_ = 0;
  uint32_t zeroRow_ = 0;
  uint32_t zeroRows_ = 0;
  int geometryInputVertices_ = 0;
  std::vector<Op> prologue_;
  std::vector<uint32_t> prologueOutputs_;  // per prologue op: the output variable it clears, or 0

  // Function state
  std::vector<BlockInfo> blocks_;
  std::unordered_map<uint32_t, uint32_t> blockByLabel_;
  std::vector<uint32_t> order_;  // block indices in execution order
  std::vector<std::pair<int, int>> loops_;  // [header order, merge order)
  std::vector<int> defBlock_;               // per id: linear index of the defining block
  std::vector<uint64_t> needsMask_;         // per id bit: written in a loop, read outside it
  std::vector<PhiInfo> phis_;
  std::unordered_map<uint32_t, std::vector<uint32_t>> phisByBlock_;  // label -> indices into phis_
  std::vector<bool> preallocated_;
  int current_ = 0;  // linear index of the block being translated

  bool fail(const std::string& message) {
    if (error_.empty()) error_ = message;
    return false;
  }
  bool failOp(const Instruction& inst, const std::string& what = "") {
    return fail("unsupported SPIR-V instruction " + opName(inst.opcode) + (what.empty() ? "" : " (" + what + ")"));
  }
  std::string nameOf(uint32_t id) const {
    auto it = names_.find(id);
    return it != names_.end() && !it->second.empty() ? "'" + it->second + "'" : "%" + std::to_string(id);
  }
  bool validId(uint32_t id) const { return id > 0 && id < m_.idBound; }
  const Type* type(uint32_t id) const {
    return validId(id) && types_[id].kind != Type::Void ? &types_[id] : nullptr;
  }
  uint32_t rowsOf(uint32_t typeId) const { return validId(typeId) ? types_[typeId].rows : 0; }
  bool isScalarType(uint32_t id) const {
    Type::Kind k = types_[id].kind;
    return k == Type::Bool || k == Type::Int || k == Type::Float;
  }
  uint32_t allocRows(uint32_t rows) {
    uint32_t row = p_.totalRows;
    p_.totalRows += rows;
    return row;
  }
  void emit(const Op& op) { p_.ops.push_back(op); }

  // Operand access with checks.
  bool need(const Instruction& inst, uint32_t operands) {
    if (inst.operandCount() < operands)
      return fail("malformed SPIR-V: " + opName(inst.opcode) + " has too few operands");
    return true;
  }
  const Value* rowsValue(uint32_t id) {
    if (!validId(id)) { fail("malformed SPIR-V: id " + std::to_string(id) + " out of range"); return nullptr; }
    Value& v = values_[id];
    if (v.kind == Value::None && id < preallocated_.size() && !preallocated_[id] && defBlock_.size() > id &&
        defBlock_[id] >= 0) {
      // A value used before its definition in block order (a loop's back edge).
      uint32_t resultType = pendingTypes_.count(id) ? pendingTypes_[id] : 0;
      if (resultType && rowsOf(resultType)) {
        v.kind = Value::Rows;
        v.type = resultType;
        v.row = allocRows(rowsOf(resultType));
        preallocated_[id] = true;
      }
    }
    if (v.kind != Value::Rows) {
      fail("unsupported use of " + nameOf(id) + " as a value (pointers, images and samplers must be used directly)");
      return nullptr;
    }
    return &v;
  }
  uint32_t rowOf(uint32_t id) {
    const Value* v = rowsValue(id);
    return v ? v->row : 0;
  }
  std::unordered_map<uint32_t, uint32_t> pendingTypes_;  // id -> result type, for forward references

  // Results.
  struct Def {
    uint32_t id = 0, type = 0, rows = 0, row = 0, real = 0;
    bool masked = false;
  };
  Def beginDef(uint32_t id, uint32_t typeId);
  void endDef(const Def& d);
  bool inLoop() const {
    for (auto& l : loops_)
      if (current_ >= l.first && current_ < l.second) return true;
    return false;
  }
  // Makes id name rows of an existing value when that is safe, else a copy.
  void aliasOrCopy(uint32_t id, uint32_t typeId, uint32_t srcRow);

  bool modulePass1();
  bool declareType(const Instruction& inst);
  bool declareConstant(const Instruction& inst);
  bool modulePass2();
  bool declareVariable(const Instruction& inst, bool global);
  bool declareInterface(uint32_t id, uint32_t pointee, bool input, uint32_t row);
  bool uniformLayout(uint32_t typeId, uint32_t byteOffset, uint32_t dstRow, const Pointer& layout,
                     std::vector<UniformRow>& rows);
  bool translateFunction(size_t begin, size_t end);
  void emitPrologue(const BlockInfo& entry);
  bool layoutBlocks(size_t begin, size_t end);
  bool findLoopLiveOuts();
  bool translateInstruction(const Instruction& inst);
  bool translateAccessChain(const Instruction& inst);
  bool translateLoad(const Instruction& inst);
  bool translateStore(const Instruction& inst);
  bool translateExtInst(const Instruction& inst);
  bool translateImage(const Instruction& inst);
  bool translateComposite(const Instruction& inst);
  bool translateTerminator(const BlockInfo& info, Block& block);
  uint32_t addEdge(uint32_t fromLabel, uint32_t toLabel);
  bool elementwise(const Instruction& inst, OpKind kind, int operands, uint32_t firstOperand = 2);
  bool constantIndex(uint32_t id, uint32_t& value) const {
    if (!validId(id) || !values_[id].constant || values_[id].words.empty()) return false;
    value = values_[id].words[0];
    return true;
  }
  bool compositeOffset(uint32_t typeId, const Instruction& inst, uint32_t firstIndex, uint32_t& offset,
                       uint32_t& resultType);
};

// ---------------------------------------------------------------------------
// 2. Module pass 1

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
        if (!need(inst, 2) || !validId(inst.operand(0))) return fail("malformed SPIR-V: OpExtInstImport");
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
          case spv::DecorationRelaxedPrecision: case spv::DecorationFlat: case spv::DecorationNoPerspective:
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
  if (!validId(id)) return fail("malformed SPIR-V: type id out of range");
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
  if (!validId(id) || !type(typeId)) return fail("malformed SPIR-V: constant");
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
// 3. Module pass 2: global variables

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
  if (!validId(id) || !type(ptrType) || types_[ptrType].kind != Type::Pointer)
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
// 4. Function layout

bool Builder::layoutBlocks(size_t begin, size_t end) {
  blocks_.clear();
  blockByLabel_.clear();
  for (size_t i = begin; i < end; ++i) {
    const Instruction& inst = m_.instructions[i];
    if (inst.opcode == spv::OpLabel) {
      if (!need(inst, 1)) return false;
      BlockInfo b;
      b.label = inst.operand(0);
      b.first = i + 1;
      blockByLabel_[b.label] = static_cast<uint32_t>(blocks_.size());
      blocks_.push_back(b);
      continue;
    }
    if (blocks_.empty()) {
      if (inst.opcode == spv::OpFunctionParameter) return fail("unsupported entry point with parameters");
      continue;
    }
    BlockInfo& b = blocks_.back();
    switch (inst.opcode) {
      case spv::OpSelectionMerge:
        if (!need(inst, 1)) return false;
        b.merge = inst.operand(0);
        break;
      case spv::OpLoopMerge:
        if (!need(inst, 2)) return false;
        b.merge = inst.operand(0);
        b.continueTarget = inst.operand(1);
        b.isLoopHeader = true;
        break;
      case spv::OpBranch:
        if (!need(inst, 1)) return false;
        b.successors = {inst.operand(0)};
        b.terminator = i;
        break;
      case spv::OpBranchConditional:
        if (!need(inst, 3)) return false;
        b.successors = {inst.operand(1), inst.operand(2)};
        b.terminator = i;
        break;
      case spv::OpSwitch:
        if (!need(inst, 2)) return false;
        b.successors = {inst.operand(1)};
        for (uint32_t k = 3; k < inst.operandCount(); k += 2) b.successors.push_back(inst.operand(k));
        b.terminator = i;
        break;
      case spv::OpKill: case spv::OpTerminateInvocation: case spv::OpReturn: case spv::OpReturnValue:
      case spv::OpUnreachable:
        b.terminator = i;
        break;
      default: break;
    }
  }
  if (blocks_.empty()) return fail("malformed SPIR-V: entry function without blocks");
  for (BlockInfo& b : blocks_) {
    if (b.terminator == 0) return fail("malformed SPIR-V: block without terminator");
    for (uint32_t s : b.successors)
      if (!blockByLabel_.count(s)) return fail("malformed SPIR-V: branch to an unknown block");
    if (b.merge != kNone && !blockByLabel_.count(b.merge)) return fail("malformed SPIR-V: unknown merge block");
    if (b.continueTarget != kNone && !blockByLabel_.count(b.continueTarget))
      return fail("malformed SPIR-V: unknown continue target");
  }

  // Depth-first order that visits a header's merge block first and its
  // continue target second, so that in reverse post-order every construct
  // precedes its merge block and a loop's continue construct closes the loop.
  std::vector<uint8_t> state(blocks_.size(), 0);  // 0 new, 1 on stack, 2 done
  std::vector<uint32_t> post;
  struct Frame { uint32_t block; std::vector<uint32_t> next; size_t at; };
  std::vector<Frame> stack;
  auto children = [&](uint32_t b) {
    std::vector<uint32_t> c;
    const BlockInfo& info = blocks_[b];
    if (info.merge != kNone) c.push_back(blockByLabel_[info.merge]);
    if (info.continueTarget != kNone) c.push_back(blockByLabel_[info.continueTarget]);
    for (uint32_t s : info.successors) c.push_back(blockByLabel_[s]);
    return c;
  };
  stack.push_back({0, children(0), 0});
  state[0] = 1;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.at < top.next.size()) {
      uint32_t c = top.next[top.at++];
      if (state[c] == 0) {
        state[c] = 1;
        stack.push_back({c, children(c), 0});
      }
      continue;
    }
    state[top.block] = 2;
    post.push_back(top.block);
    stack.pop_back();
  }
  order_.assign(post.rbegin(), post.rend());
  for (size_t i = 0; i < order_.size(); ++i) blocks_[order_[i]].order = static_cast<int>(i);

  loops_.clear();
  for (uint32_t b : order_) {
    const BlockInfo& info = blocks_[b];
    for (uint32_t s : info.successors) {
      BlockInfo& target = blocks_[blockByLabel_[s]];
      if (target.order <= info.order) {
        if (!target.isLoopHeader)
          return fail("unsupported unstructured control flow (a branch back to a block that is not a loop header)");
        target.backEdgeTarget = true;
      }
    }
    if (info.isLoopHeader) {
      int merge = blocks_[blockByLabel_[info.merge]].order;
      if (merge <= info.order) return fail("malformed SPIR-V: loop merge block precedes its header");
      loops_.push_back({info.order, merge});
    }
  }
  return true;
}

// A value written in a loop and read after the loop must keep, for lanes that
// left in an earlier iteration, the value of their last iteration: such
// values are written with the running lanes' mask.  A use is any operand word
// equal to the id (a literal that happens to equal it only costs a masked
// copy); a phi operand is used at the end of its parent block.
bool Builder::findLoopLiveOuts() {
  defBlock_.assign(m_.idBound, -1);
  needsMask_.assign(m_.idBound, 0);
  pendingTypes_.clear();
  if (loops_.empty()) return true;
  std::vector<std::vector<int>> uses(m_.idBound);
  for (uint32_t b : order_) {
    const BlockInfo& info = blocks_[b];
    for (size_t i = info.first; i <= info.terminator; ++i) {
      const Instruction& inst = m_.instructions[i];
      bool hasResult = false, hasType = false;
      spv::HasResultAndType(static_cast<spv::Op>(inst.opcode), &hasResult, &hasType);
      uint32_t first = 0;
      if (hasType) ++first;
      if (hasResult && inst.operandCount() > first) {
        uint32_t id = inst.operand(first);
        if (validId(id)) defBlock_[id] = info.order;
        ++first;
      }
      if (inst.opcode == spv::OpPhi) {
        for (uint32_t k = 2; k + 1 < inst.operandCount(); k += 2) {
          uint32_t value = inst.operand(k), parent = inst.operand(k + 1);
          auto it = blockByLabel_.find(parent);
          if (validId(value) && it != blockByLabel_.end()) uses[value].push_back(blocks_[it->second].order);
        }
        continue;
      }
      for (uint32_t k = first; k < inst.operandCount(); ++k) {
        uint32_t w = inst.operand(k);
        if (validId(w)) uses[w].push_back(info.order);
      }
    }
  }
  for (uint32_t id = 1; id < m_.idBound; ++id) {
    int def = defBlock_[id];
    if (def < 0) continue;
    for (auto& loop : loops_) {
      if (def < loop.first || def >= loop.second) continue;
      for (int u : uses[id])
        if (u < loop.first || u >= loop.second) needsMask_[id] = 1;
    }
  }
  return true;
}

Builder::Def Builder::beginDef(uint32_t id, uint32_t typeId) {
  Def d;
  d.id = id;
  d.type = typeId;
  d.rows = rowsOf(typeId);
  Value& v = values_[id];
  if (v.kind == Value::Rows && id < preallocated_.size() && preallocated_[id]) d.real = v.row;
  else d.real = allocRows(d.rows);
  d.masked = id < needsMask_.size() && needsMask_[id];
  d.row = d.masked ? allocRows(d.rows) : d.real;
  v.kind = Value::Rows;
  v.type = typeId;
  v.row = d.real;
  return d;
}

void Builder::endDef(const Def& d) {
  if (!d.masked) return;
  Op op{OpKind::MaskedCopy};
  op.dst = d.real;
  op.a = d.row;
  op.rows = static_cast<uint16_t>(d.rows);
  emit(op);
}

void Builder::aliasOrCopy(uint32_t id, uint32_t typeId, uint32_t srcRow) {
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

// ---------------------------------------------------------------------------
// 5. Instruction translation

bool Builder::elementwise(const Instruction& inst, OpKind kind, int operands, uint32_t firstOperand) {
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

bool Builder::translateComposite(const Instruction& inst) {
  uint32_t typeId = inst.operand(0), id = inst.operand(1);
  if (!type(typeId) || !validId(id)) return fail("malformed SPIR-V: " + opName(inst.opcode));
  uint32_t rows = rowsOf(typeId);
  switch (inst.opcode) {
    case spv::OpCompositeConstruct: {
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
      std::vector<uint32_t> src;
      for (uint32_t k = 4; k < inst.operandCount(); ++k) {
        uint32_t c = inst.operand(k);
        if (c == 0xFFFFFFFFu) src.push_back(zeroRow_);
        else if (c < aRows) src.push_back(aRow + c);
        else if (c < aRows + bRows) src.push_back(bRow + c - aRows);
        else return fail("malformed SPIR-V: OpVectorShuffle component out of range");
      }
      if (src.size() != rows) return fail("malformed SPIR-V: OpVectorShuffle size");
      bool contiguous = true;
      for (size_t k = 1; k < src.size(); ++k) contiguous &= src[k] == src[0] + k;
      if (contiguous) {
        aliasOrCopy(id, typeId, src[0]);
        return true;
      }
      Def d = beginDef(id, typeId);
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
      if (rowsOf(v->type) != rows) return failOp(inst, "operand of another size");
      aliasOrCopy(id, typeId, v->row);
      return true;
    }
    default: return failOp(inst);
  }
}

bool Builder::translateAccessChain(const Instruction& inst) {
  if (!need(inst, 3)) return false;
  uint32_t typeId = inst.operand(0), id = inst.operand(1), baseId = inst.operand(2);
  if (!validId(id) || !validId(baseId) || values_[baseId].kind != Value::Ptr)
    return fail("unsupported access chain on " + nameOf(baseId) + " (not a variable)");
  Pointer ptr = values_[baseId].ptr;
  for (uint32_t k = 3; k < inst.operandCount(); ++k) {
    uint32_t indexId = inst.operand(k);
    uint32_t index = 0;
    bool isConst = constantIndex(indexId, index);
    const Type& t = types_[ptr.type];
    uint32_t element = 0, elementStride = 0;  // rows or bytes
    if (t.kind == Type::Struct) {
      if (!isConst || index >= t.members.size()) return fail("malformed SPIR-V: struct index in access chain");
      if (ptr.space == Pointer::Rows) {
        for (uint32_t i = 0; i < index; ++i) ptr.offset += rowsOf(t.members[i]);
      } else if (ptr.space == Pointer::Uniform) {
        const auto& members = decorations_[ptr.type].members;
        if (index >= members.size() || members[index].offset == kNone)
          return fail("constant buffer member without an Offset decoration");
        ptr.offset += members[index].offset;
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
        elementStride = ptr.rowMajor ? 4 : ptr.matrixStride;
        ptr.componentStride = ptr.rowMajor ? ptr.matrixStride : 4;
      } else {
        elementStride = ptr.componentStride;
      }
    } else {
      if (t.kind != Type::Array || !isConst) return fail("unsupported dynamic index into an array of resources");
      if (index >= t.count) return fail("resource array index out of range");
      ptr.slot += index;
      ptr.type = element;
      continue;
    }
    if (isConst) {
      if (index >= t.count) return fail("constant index " + std::to_string(index) + " out of range in access chain");
      ptr.offset += index * elementStride;
    } else {
      const Value* iv = rowsValue(indexId);
      if (!iv) return false;
      Op op{OpKind::DynamicOffset};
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
  const Type& t = types_[typeId];
  switch (t.kind) {
    case Type::Int: case Type::Float:
      rows.push_back({dstRow, byteOffset});
      return true;
    case Type::Bool: return fail("unsupported bool inside a constant buffer");
    case Type::Vector:
      for (uint32_t c = 0; c < t.count; ++c) rows.push_back({dstRow + c, byteOffset + c * layout.componentStride});
      return true;
    case Type::Matrix: {
      if (!layout.matrixStride) return fail("constant buffer matrix without a MatrixStride decoration");
      uint32_t r = types_[t.element].count;
      for (uint32_t c = 0; c < t.count; ++c)
        for (uint32_t k = 0; k < r; ++k) {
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

bool Builder::translateLoad(const Instruction& inst) {
  if (!need(inst, 3)) return false;
  uint32_t typeId = inst.operand(0), id = inst.operand(1), ptrId = inst.operand(2);
  if (!validId(id) || !validId(ptrId) || values_[ptrId].kind != Value::Ptr)
    return fail("unsupported load through " + nameOf(ptrId) + " (not a variable)");
  Pointer ptr = values_[ptrId].ptr;
  Value& v = values_[id];
  switch (ptr.space) {
    case Pointer::Texture:
      if (types_[typeId].kind != Type::Image) return fail("malformed SPIR-V: texture load type");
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
      Def d = beginDef(id, typeId);
      std::vector<UniformRow> rows;
      if (!uniformLayout(typeId, ptr.offset, d.row, ptr, rows)) return false;
      p_.uniformRows.insert(p_.uniformRows.end(), rows.begin(), rows.end());
      access.rowCount = static_cast<uint32_t>(rows.size());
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
      if (rows == 0 || ptr.offset + rows > ptr.varRows) return fail("malformed SPIR-V: load type");
      if (ptr.dynamic == kNone) {
        if (ptr.readOnly) {
          aliasOrCopy(id, typeId, ptr.base + ptr.offset);  // inputs never change
        } else {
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
      op.aux = ptr.varRows - ptr.offset - rows;
      op.rows = static_cast<uint16_t>(rows);
      emit(op);
      endDef(d);
      return true;
    }
  }
  return failOp(inst);
}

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
  if (validId(set) && ignoredSets_[set]) return true;
  if (set != glslSet_) return failOp(inst, "unknown instruction set");
  uint32_t typeId = inst.operand(0), id = inst.operand(1);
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
  size_t before = p_.ops.size();
  if (!elementwise(inst, e.kind, e.operands, 4)) return false;
  Op& op = p_.ops[before];
  if (e.vectorAux) {
    op.aux = rowsOf(values_[inst.operand(4)].type);
    op.aStep = op.bStep = 1;
  }
  if (e.kind == OpKind::Normalize || e.kind == OpKind::Reflect || e.kind == OpKind::FaceForward ||
      e.kind == OpKind::Refract || e.kind == OpKind::Cross) {
    op.aStep = op.bStep = 1;  // vector operands (Refract's eta is read as one row)
  }
  (void)typeId; (void)id;
  return true;
}

bool Builder::translateImage(const Instruction& inst) {
  uint32_t typeId = inst.operand(0), id = inst.operand(1);
  if (!need(inst, 3) || !validId(id)) return fail("malformed SPIR-V: " + opName(inst.opcode));
  uint32_t handle = inst.operand(2);
  if (!validId(handle)) return fail("malformed SPIR-V: image operand");
  const Value& h = values_[handle];
  Value& v = values_[id];
  switch (inst.opcode) {
    case spv::OpSampledImage: {
      if (!need(inst, 4)) return false;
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
  if (sampling ? h.kind != Value::SampledImage : h.kind != Value::Texture)
    return fail("unsupported image operand of " + opName(inst.opcode));
  OpKind kind = OpKind::ImageSample;
  uint32_t resultRows = 4;
  uint32_t next = 3;
  switch (inst.opcode) {
    case spv::OpImageSampleImplicitLod:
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
    if (rowsOf(coord->type) < 2) return fail("malformed SPIR-V: image coordinate");
    a.coordinate = coord->row;
    next = 4;
    if (inst.operandCount() > next) {
      uint32_t mask = inst.operand(next++);
      const uint32_t known = spv::ImageOperandsBiasMask | spv::ImageOperandsLodMask | spv::ImageOperandsGradMask;
      if (mask & ~known) {
        uint32_t bit = mask & ~known;
        bit &= ~(bit - 1);
        int shift = __builtin_ctz(bit);
        return fail(std::string("unsupported image operand ") + spv::ImageOperandsString(shift) + " of " +
                    opName(inst.opcode));
      }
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
  op.aux = static_cast<uint32_t>(p_.images.size());
  p_.images.push_back(a);
  emit(op);
  endDef(d);
  return true;
}

bool Builder::translateInstruction(const Instruction& inst) {
  auto binary = [&](OpKind k) { return elementwise(inst, k, 2); };
  auto unary = [&](OpKind k) { return elementwise(inst, k, 1); };
  bool pixel = p_.stage == ShaderStage::Pixel;
  switch (inst.opcode) {
    case spv::OpNop: case spv::OpLine: case spv::OpNoLine: case spv::OpSelectionMerge: case spv::OpLoopMerge:
    case spv::OpPhi:
      return true;
    case spv::OpUndef: {
      if (!need(inst, 2) || !validId(inst.operand(1)) || rowsOf(inst.operand(0)) == 0)
        return fail("unsupported OpUndef");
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
    case spv::OpVectorTimesScalar: case spv::OpMatrixTimesScalar: return binary(OpKind::FMul);
    case spv::OpDot: {
      if (!binary(OpKind::Dot)) return false;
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
      const Value* b = one ? a : (a ? rowsValue(inst.operand(3)) : nullptr);
      if (!b) return false;
      const Type& ta = types_[a->type];
      const Type& tb = types_[b->type];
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
      Def d = beginDef(inst.operand(1), inst.operand(0));
      op.dst = d.row;
      op.rows = static_cast<uint16_t>(d.rows);
      emit(op);
      endDef(d);
      return true;
    }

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
      if (rowsOf(typeId) == 0) return failOp(inst, "of pointers or resources");
      return elementwise(inst, OpKind::Select, 3);
    }
    case spv::OpConvertFToS: return unary(OpKind::FToS);
    case spv::OpConvertFToU: return unary(OpKind::FToU);
    case spv::OpConvertSToF: return unary(OpKind::SToF);
    case spv::OpConvertUToF: return unary(OpKind::UToF);

    case spv::OpExtInst: return translateExtInst(inst);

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

    case spv::OpEmitVertex: case spv::OpEndPrimitive: {
      if (p_.stage != ShaderStage::Geometry) return failOp(inst, "outside a geometry shader");
      Op op{inst.opcode == spv::OpEmitVertex ? OpKind::EmitVertex : OpKind::EndPrimitive};
      emit(op);
      return true;
    }
    case spv::OpFunctionCall: return failOp(inst, "left after inlining");
    default: return failOp(inst);
  }
}

// ---------------------------------------------------------------------------
// 6. Terminators, edges and phi copies

uint32_t Builder::addEdge(uint32_t fromLabel, uint32_t toLabel) {
  const BlockInfo& target = blocks_[blockByLabel_[toLabel]];
  Edge e;
  e.target = static_cast<uint32_t>(target.order);
  e.copyBegin = static_cast<uint32_t>(p_.copies.size());
  e.copyCount = 0;
  auto it = phisByBlock_.find(toLabel);
  if (it != phisByBlock_.end()) {
    for (uint32_t pi : it->second) {
      const PhiInfo& phi = phis_[pi];
      for (auto& in : phi.incoming) {
        if (in.second != fromLabel) continue;
        const Value* v = rowsValue(in.first);
        if (!v) return kNone;
        p_.copies.push_back({phi.shadow != kNone ? phi.shadow : phi.real, v->row, rowsOf(phi.type)});
        ++e.copyCount;
        break;
      }
    }
  }
  p_.edges.push_back(e);
  return static_cast<uint32_t>(p_.edges.size() - 1);
}

bool Builder::translateTerminator(const BlockInfo& info, Block& block) {
  const Instruction& inst = m_.instructions[info.terminator];
  block.edgeBegin = static_cast<uint32_t>(p_.edges.size());
  auto edge = [&](uint32_t label) { return addEdge(info.label, label) != kNone; };
  switch (inst.opcode) {
    case spv::OpBranch:
      block.terminator = Terminator::Branch;
      block.edgeCount = 1;
      return edge(inst.operand(0));
    case spv::OpBranchConditional: {
      const Value* c = rowsValue(inst.operand(0));
      if (!c) return false;
      block.terminator = Terminator::Conditional;
      block.condition = c->row;
      block.edgeCount = 2;
      return edge(inst.operand(1)) && edge(inst.operand(2));
    }
    case spv::OpSwitch: {
      const Value* s = rowsValue(inst.operand(0));
      if (!s) return false;
      if (rowsOf(s->type) != 1) return fail("malformed SPIR-V: switch selector");
      block.terminator = Terminator::Switch;
      block.condition = s->row;
      block.caseBegin = static_cast<uint32_t>(p_.caseLiterals.size());
      if (!edge(inst.operand(1))) return false;
      block.edgeCount = 1;
      for (uint32_t k = 2; k + 1 < inst.operandCount(); k += 2) {
        p_.caseLiterals.push_back(inst.operand(k));
        if (!edge(inst.operand(k + 1))) return false;
        ++block.edgeCount;
      }
      return true;
    }
    case spv::OpKill: case spv::OpTerminateInvocation:
      if (p_.stage != ShaderStage::Pixel) return failOp(inst, "outside a pixel shader");
      block.terminator = Terminator::Kill;
      return true;
    case spv::OpReturn: case spv::OpUnreachable:
      block.terminator = Terminator::Return;
      return true;
    case spv::OpReturnValue: return failOp(inst, "in an entry point");
    default: return failOp(inst);
  }
}

// Outputs start as zero, except those the entry block stores whole: every lane
// runs the entry block, so their first value is that store's.
void Builder::emitPrologue(const BlockInfo& entry) {
  for (size_t k = 0; k < prologue_.size(); ++k) {
    uint32_t output = prologueOutputs_[k];
    bool storedWhole = false;
    for (size_t i = entry.first; output && i < entry.terminator && !storedWhole; ++i) {
      const Instruction& inst = m_.instructions[i];
      storedWhole = inst.opcode == spv::OpStore && inst.operandCount() >= 2 && inst.operand(0) == output;
    }
    if (!storedWhole) emit(prologue_[k]);
  }
}

bool Builder::translateFunction(size_t begin, size_t end) {
  if (!layoutBlocks(begin, end) || !findLoopLiveOuts()) return false;
  preallocated_.assign(m_.idBound, false);
  // Result types of every value, for values used before their block is translated.
  for (size_t i = begin; i < end; ++i) {
    const Instruction& inst = m_.instructions[i];
    bool hasResult = false, hasType = false;
    spv::HasResultAndType(static_cast<spv::Op>(inst.opcode), &hasResult, &hasType);
    if (hasResult && hasType && inst.operandCount() >= 2 && validId(inst.operand(1)) && type(inst.operand(0)))
      pendingTypes_[inst.operand(1)] = inst.operand(0);
  }
  // Phis get their rows up front: edges from any block may write them.
  phis_.clear();
  phisByBlock_.clear();
  for (uint32_t b : order_) {
    const BlockInfo& info = blocks_[b];
    for (size_t i = info.first; i < info.terminator; ++i) {
      const Instruction& inst = m_.instructions[i];
      if (inst.opcode != spv::OpPhi) continue;
      if (!need(inst, 2)) return false;
      PhiInfo phi;
      phi.type = inst.operand(0);
      phi.id = inst.operand(1);
      uint32_t rows = rowsOf(phi.type);
      if (!rows || !validId(phi.id)) return failOp(inst, "of pointers or resources");
      Value& v = values_[phi.id];
      v.kind = Value::Rows;
      v.type = phi.type;
      v.row = phi.real = allocRows(rows);
      preallocated_[phi.id] = true;
      if (info.backEdgeTarget) phi.shadow = allocRows(rows);
      for (uint32_t k = 2; k + 1 < inst.operandCount(); k += 2) phi.incoming.push_back({inst.operand(k), inst.operand(k + 1)});
      phisByBlock_[info.label].push_back(static_cast<uint32_t>(phis_.size()));
      phis_.push_back(std::move(phi));
    }
  }
  for (size_t i = 0; i < order_.size(); ++i) {
    const BlockInfo& info = blocks_[order_[i]];
    current_ = static_cast<int>(i);
    Block block;
    block.opBegin = static_cast<uint32_t>(p_.ops.size());
    if (i == 0) emitPrologue(info);
    auto it = phisByBlock_.find(info.label);
    block.entryCopyBegin = static_cast<uint32_t>(p_.copies.size());
    if (it != phisByBlock_.end())
      for (uint32_t pi : it->second)
        if (phis_[pi].shadow != kNone) {
          p_.copies.push_back({phis_[pi].real, phis_[pi].shadow, rowsOf(phis_[pi].type)});
          ++block.entryCopyCount;
        }
    for (size_t k = info.first; k < info.terminator; ++k) {
      if (!translateInstruction(m_.instructions[k])) return false;
      if (p_.totalRows > kMaxRows) return fail("shader needs too many registers");
    }
    if (!translateTerminator(info, block)) return false;
    block.opCount = static_cast<uint32_t>(p_.ops.size()) - block.opBegin;
    p_.blocks.push_back(block);
  }
  if (p_.totalRows > kMaxRows) return fail("shader needs too many registers");
  return true;
}

bool Builder::build() {
  types_.assign(m_.idBound, Type{});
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

}  // namespace

bool buildProgram(const Module& module, Program& program, std::string& error) {
  program = Program{};
  error.clear();
  Builder builder(module, program, error);
  if (builder.build()) return true;
  if (error.empty()) error = "SPIR-V module rejected";
  return false;
}

}  // namespace gpu::spirv
