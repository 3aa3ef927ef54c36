// The state of analysis: what the program builder knows of a module while it
// compiles it.  Shared by program_builder.cpp (module level: capabilities,
// types, constants, variables, the interface), control_flow.cpp (block order,
// loops, edges and phis) and instruction_translation.cpp.  Internal to the
// SPIR-V executor.
#pragma once

#define SPV_ENABLE_UTILITY_CODE
#include <glslang/SPIRV/doc.h>
#include <glslang/SPIRV/spirv.hpp>

#include <string>
#include <unordered_map>
#include <vector>

#include "module_parser.h"
#include "program.h"

namespace gpu::spirv::analysis {

inline constexpr uint32_t kMaxRows = 16384;  // register rows of one shader (4 MiB of scratch at 64 lanes)
inline constexpr uint32_t kNone = ~0u;

// ---------------------------------------------------------------------------
// Module-level state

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
  bool flat = false, noPerspective = false;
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

inline std::string opName(uint32_t opcode) {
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

  std::vector<bool> defined_;  // ids with a definition so far

  // Every id has one definition; a module that defines one twice is rejected.
  bool define(uint32_t id) {
    if (!validId(id)) return fail("malformed SPIR-V: id " + std::to_string(id) + " out of range");
    if (defined_[id]) return fail("malformed SPIR-V: id " + std::to_string(id) + " defined twice");
    defined_[id] = true;
    return true;
  }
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

}  // namespace gpu::spirv::analysis
