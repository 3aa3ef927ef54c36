/*
 * Accepts a SPIR-V word stream in stages: the header, then the version and id bound, then the
 * split into instructions.
 */
#include "module_parser.h"

namespace gpu::spirv {

bool parseModule(const uint32_t* words, size_t wordCount, Module& module, std::string& error) {
  if (!spirv_words::checkHeader(words, wordCount, error)) return false;
  uint32_t version = words[1];
  uint32_t major = (version >> 16) & 0xFF, minor = (version >> 8) & 0xFF;
  if (major != 1 || minor > 6) {
    error = "unsupported SPIR-V version " + std::to_string(major) + "." + std::to_string(minor);
    return false;
  }
  module.version = version;
  module.idBound = words[3];
  // The analysis sizes its per-id tables by this bound, so the cap of 4194304 limits their memory.
  if (module.idBound == 0 || module.idBound > (1u << 22)) {
    error = "SPIR-V id bound " + std::to_string(module.idBound) + " is out of range";
    return false;
  }
  return spirv_words::splitInstructions(words, wordCount, module.instructions, error);
}

}  // namespace gpu::spirv
