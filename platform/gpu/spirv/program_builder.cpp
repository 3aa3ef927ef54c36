// Analysis of a SPIR-V module into a Program: the module's declarations
// (ModuleAnalysis), the entry function (FunctionTranslator), then a check of
// the result.  Every operand is resolved to register rows at analysis;
// anything not supported is rejected with a message naming it, so execution
// never meets it.
#include "program_builder.h"

#include "function_translator.h"
#include "program_check.h"

namespace gpu::spirv {

bool buildProgram(const Module& module, Program& program, std::string& error) {
  program = Program{};
  error.clear();
  analysis::FunctionTranslator builder(module, program, error);
  if (builder.analyseModule() && builder.translateEntryFunction()) return checkProgram(program, error);
  if (error.empty()) error = "SPIR-V module rejected";
  return false;
}

}  // namespace gpu::spirv
