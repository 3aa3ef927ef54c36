// Analysis of a module's declarations: capabilities, extensions, the entry
// point and its modes, decorations, types, constants and global variables
// (the interface, resource slots, the register rows of the rest).  Rejects
// anything the executor does not support with a message naming it.  The
// entry function is translated by FunctionTranslator, which builds on this
// state.  Internal to the SPIR-V executor.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "analysis_types.h"

namespace gpu::spirv::analysis {

class ModuleAnalysis {
 public:
  ModuleAnalysis(const Module& module, Program& program, std::string& error)
      : m_(module), p_(program), error_(error) {}
  virtual ~ModuleAnalysis() = default;

  // Everything before the first function; false with a message in error.
  bool analyseModule();

 protected:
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
  std::vector<bool> defined_;              // ids with a definition so far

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
  bool need(const Instruction& inst, uint32_t operands) {
    if (inst.operandCount() < operands)
      return fail("malformed SPIR-V: " + opName(inst.opcode) + " has too few operands");
    return true;
  }
  bool constantIndex(uint32_t id, uint32_t& value) const {
    if (!validId(id) || !values_[id].constant || values_[id].words.empty()) return false;
    value = values_[id].words[0];
    return true;
  }

  // The value of id as register rows; null with a message when it is not one.
  // At module level only constants are; the function translator adds values
  // used before their definition.
  virtual const Value* rowsValue(uint32_t id);

  // A variable, global (module_variables.cpp) or local to the entry function.
  bool declareVariable(const Instruction& inst, bool global);

 private:
  // Module pass 1: everything but global variables.
  bool modulePass1();
  bool declareModuleInstruction(const Instruction& inst);
  bool declareCapability(const Instruction& inst);
  bool declareExtension(const Instruction& inst);
  bool importInstructionSet(const Instruction& inst);
  bool declareExecutionMode(const Instruction& inst);
  bool declareDecoration(const Instruction& inst);
  bool checkEntryPoint();
  bool declareType(const Instruction& inst);
  bool declareConstant(const Instruction& inst);
  // Module pass 2: global variables.
  bool modulePass2();
  bool declareConstantBuffer(uint32_t id, uint32_t pointee, Pointer& ptr);
  bool declareResource(uint32_t id, uint32_t pointee, Pointer& ptr);
  bool declareRowsVariable(uint32_t id, uint32_t pointee, uint32_t storage, bool global, uint32_t init,
                           Pointer& ptr);
  bool declareInterface(uint32_t id, uint32_t pointee, bool input, uint32_t row);
};

}  // namespace gpu::spirv::analysis
