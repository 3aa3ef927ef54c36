#include "module_parser.h"

namespace gpu::spirv {

namespace {
constexpr uint32_t kMagic = 0x07230203u;
constexpr uint32_t kHeaderWords = 5;
}  // namespace

std::string Instruction::string(uint32_t i, uint32_t* next) const {
  std::string text;
  uint32_t index = i;
  for (; index < operandCount(); ++index) {
    uint32_t word = operand(index);
    bool ended = false;
    for (int b = 0; b < 4; ++b) {
      char c = static_cast<char>((word >> (8 * b)) & 0xFF);
      if (c == 0) { ended = true; break; }
      text.push_back(c);
    }
    if (ended) { ++index; break; }
  }
  if (next) *next = index;
  return text;
}

bool parseModule(const uint32_t* words, size_t wordCount, Module& module, std::string& error) {
  if (!words || wordCount < kHeaderWords) {
    error = "SPIR-V module is shorter than its header";
    return false;
  }
  if (words[0] != kMagic) {
    error = "not a SPIR-V module (bad magic number)";
    return false;
  }
  uint32_t version = words[1];
  uint32_t major = (version >> 16) & 0xFF, minor = (version >> 8) & 0xFF;
  if (major != 1 || minor > 6) {
    error = "unsupported SPIR-V version " + std::to_string(major) + "." + std::to_string(minor);
    return false;
  }
  module.version = version;
  module.idBound = words[3];
  if (module.idBound == 0 || module.idBound > (1u << 22)) {
    error = "SPIR-V id bound " + std::to_string(module.idBound) + " is out of range";
    return false;
  }
  module.instructions.clear();
  size_t at = kHeaderWords;
  while (at < wordCount) {
    uint32_t count = words[at] >> 16;
    if (count == 0 || count > wordCount - at) {
      error = "SPIR-V instruction at word " + std::to_string(at) + " runs past the end of the module";
      return false;
    }
    Instruction inst;
    inst.opcode = static_cast<uint16_t>(words[at] & 0xFFFF);
    inst.wordCount = static_cast<uint16_t>(count);
    inst.words = words + at;
    module.instructions.push_back(inst);
    at += count;
  }
  return true;
}

}  // namespace gpu::spirv
