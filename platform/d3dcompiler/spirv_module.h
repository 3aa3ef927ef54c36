// A read-only index over a SPIR-V module's words: instructions, names,
// decorations, types, variables and the entry point, over the instructions of
// the shared reader (spirv_words).  Used by the register rewrite and by
// reflection.  Internal to the shader compiler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace d3dc {

struct SpirvInstruction {
  uint32_t opcode = 0;
  uint32_t wordCount = 0;
  size_t offset = 0;  // index of the first word in the module
};

struct SpirvDecoration {
  uint32_t decoration = 0;
  std::vector<uint32_t> operands;  // literal words after the decoration
  std::string text;                // for OpDecorateString
};

struct SpirvVariable {
  uint32_t id = 0;
  uint32_t pointerType = 0;
  uint32_t pointeeType = 0;
  uint32_t storageClass = 0;
};

class SpirvModule {
 public:
  // Indexes the words; false with a message when the module is malformed.
  bool parse(const std::vector<uint32_t>& words, std::string& error);

  const std::vector<uint32_t>& words() const { return *words_; }
  const std::vector<SpirvInstruction>& instructions() const { return instructions_; }
  const uint32_t* operands(const SpirvInstruction& inst) const { return words_->data() + inst.offset + 1; }

  std::string name(uint32_t id) const;
  std::string memberName(uint32_t id, uint32_t member) const;
  const std::vector<SpirvDecoration>* decorations(uint32_t id) const;
  const std::vector<SpirvDecoration>* memberDecorations(uint32_t id, uint32_t member) const;
  // The first decoration of that kind; null when absent.
  const SpirvDecoration* findDecoration(uint32_t id, uint32_t decoration) const;
  const SpirvDecoration* findMemberDecoration(uint32_t id, uint32_t member, uint32_t decoration) const;

  // The defining instruction of a result id (types, constants, variables); null when unknown.
  const SpirvInstruction* definition(uint32_t id) const;
  // The value of a 32-bit integer constant; false when id is not one.
  bool constantValue(uint32_t id, uint32_t& value) const;

  const std::vector<SpirvVariable>& globalVariables() const { return variables_; }
  const SpirvVariable* variable(uint32_t id) const;

  uint32_t executionModel() const { return executionModel_; }
  uint32_t entryFunction() const { return entryFunction_; }
  const std::string& entryName() const { return entryName_; }
  const std::vector<uint32_t>& interfaceIds() const { return interface_; }
  // Execution modes of the entry point: mode -> literal operands.
  const std::map<uint32_t, std::vector<uint32_t>>& executionModes() const { return modes_; }

 private:
  const std::vector<uint32_t>* words_ = nullptr;
  std::vector<SpirvInstruction> instructions_;
  std::map<uint32_t, std::string> names_;
  std::map<std::pair<uint32_t, uint32_t>, std::string> memberNames_;
  std::map<uint32_t, std::vector<SpirvDecoration>> decorations_;
  std::map<std::pair<uint32_t, uint32_t>, std::vector<SpirvDecoration>> memberDecorations_;
  std::map<uint32_t, size_t> definitions_;  // id -> index into instructions_
  std::vector<SpirvVariable> variables_;
  uint32_t executionModel_ = ~0u;
  uint32_t entryFunction_ = 0;
  std::string entryName_;
  std::vector<uint32_t> interface_;
  std::map<uint32_t, std::vector<uint32_t>> modes_;
};

}  // namespace d3dc
