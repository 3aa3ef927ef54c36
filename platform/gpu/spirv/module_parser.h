// Splits a SPIR-V binary into instructions (the shared reader, spirv_words),
// checking the header, the version and the id bound the executor supports, and
// that every instruction lies inside the module.  Internal to the SPIR-V
// executor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "spirv_words/spirv_words.h"

namespace gpu::spirv {

using Instruction = spirv_words::Instruction;

struct Module {
  uint32_t version = 0;
  uint32_t idBound = 0;
  std::vector<Instruction> instructions;
};

// False with a message when the words are not a well-formed SPIR-V module.
bool parseModule(const uint32_t* words, size_t wordCount, Module& module, std::string& error);

}  // namespace gpu::spirv
