// The caller's side of the compiler process (hlsl_compiler_main.cpp): start it,
// hand it one compile, serve its include requests, and turn however it ends
// into an outcome.  Internal to the shader compiler; see README.md.
#pragma once

#include <d3dcompiler.h>

#include <string>
#include <vector>

#include "compile_wire.h"

namespace d3dc {

// The compiler's file name; it lies in the directory of the running executable.
constexpr const char* kCompilerProgramName = "hlsl_compiler";
// How long one compile may take before the compiler is stopped.
constexpr int kCompileTimeLimitMs = 30000;

// The compiler beside the running executable (found through /proc/self/exe,
// never through PATH or the working directory); empty if that path is unknown.
std::string compilerProgramPath();

struct ProcessOutcome {
  enum Kind { Completed, CannotStart, Crashed, ExitedWithoutResult, TimedOut, BadReply };
  Kind kind = CannotStart;
  int detail = 0;  // errno for CannotStart, the signal for Crashed, the exit status for ExitedWithoutResult
  wire::CompileResult result;  // when Completed
};

// Runs program (argv[0] = program, no other arguments) on request.  include is
// the caller's handler for IncludeMode::Handler; every file it opens is closed
// again however the compiler ends.
ProcessOutcome runCompilerProcess(const std::string& program, const wire::CompileRequest& request,
                                  ID3DInclude* include, int timeLimitMs);

// "sourceName: error: ..." for an outcome other than Completed.
std::string describeFailure(const ProcessOutcome& outcome, const std::string& program, const std::string& sourceName,
                            int timeLimitMs);

}  // namespace d3dc
