// Splits a SPIR-V binary into instructions, checking the header and that every
// instruction lies inside the module.  Internal to the SPIR-V executor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gpu::spirv {

struct Instruction {
  uint16_t opcode = 0;
  uint16_t wordCount = 0;
  const uint32_t* words = nullptr;  // words[0] is the opcode word; operands follow

  uint32_t operandCount() const { return wordCount - 1u; }
  uint32_t operand(uint32_t i) const { return words[1 + i]; }
  // A literal string starting at operand i; *next receives the operand after it.
  std::string string(uint32_t i, uint32_t* next = nullptr) const;
};

struct Module {
  uint32_t version = 0;
  uint32_t idBound = 0;
  std::vector<Instruction> instructions;
};

// False with a message when the words are not a well-formed SPIR-V module.
bool parseModule(const uint32_t* words, size_t wordCount, Module& module, std::string& error);

}  // namespace gpu::spirv
