/*
 * Detects function calls in a parsed module and uses a SPIRV-Tools optimizer to produce new module
 * words with the callees' bodies merged into their callers.
 */
#include "inliner.h"

#include <glslang/SPIRV/spirv.hpp>
#include <spirv-tools/optimizer.hpp>

namespace gpu::spirv {

bool hasFunctionCalls(const Module& module) {
  for (const Instruction& inst : module.instructions)
    if (inst.opcode == spv::OpFunctionCall) return true;
  return false;
}

bool inlineFunctionCalls(const uint32_t* words, size_t wordCount, std::vector<uint32_t>& out, std::string& error) {
  spvtools::Optimizer optimizer(SPV_ENV_UNIVERSAL_1_6);
  std::string messages;
  optimizer.SetMessageConsumer([&messages](spv_message_level_t level, const char*, const spv_position_t&,
                                           const char* message) {
    // SPIRV-Tools numbers severer levels lower, so this keeps errors and fatal messages and drops
    // warnings.
    if (level <= SPV_MSG_ERROR) {
      if (!messages.empty()) messages += "; ";
      messages += message;
    }
  });
  // Single-return functions first: the inliner then needs no extra blocks.
  optimizer.RegisterPass(spvtools::CreateMergeReturnPass());
  optimizer.RegisterPass(spvtools::CreateInlineExhaustivePass());
  // Inlining leaves the original callees behind; this pass removes those no longer reachable.
  optimizer.RegisterPass(spvtools::CreateEliminateDeadFunctionsPass());
  out.clear();
  if (!optimizer.Run(words, wordCount, &out)) {
    error = "function calls could not be inlined" + (messages.empty() ? std::string() : ": " + messages);
    return false;
  }
  return true;
}

}  // namespace gpu::spirv
