// The shader compiler's C++ entry: HLSL source to a ShaderContainer.
// D3DCompile is a thin wrapper over it; the effect compiler and tests call it
// directly.  Internal to the platform layer.
#pragma once

#include <d3dcompiler.h>

#include <string>
#include <utility>
#include <vector>

#include "shader_container.h"

namespace d3dc {

struct CompileOptions {
  std::string sourceName = "none";  // what messages cite as the file
  std::vector<std::pair<std::string, std::string>> defines;
  ID3DInclude* include = nullptr;
  bool optimize = true;             // false: legalisation passes only
  bool rowMajorMatrices = false;    // default matrix packing
  bool warningsAreErrors = false;
};

// The stage of a target profile ("vs_5_0", "ps_4_0", ...); false for targets
// the compiler does not support.
bool parseTarget(const std::string& target, ShaderKind& kind);

// Compiles one entry point.  messages receives the compiler's errors (on
// failure) or warnings (on success), as "sourceName(line): error: ...".
bool compileHlsl(const std::string& source, const std::string& entryPoint, const std::string& target,
                 ShaderContainer& out, std::string& messages, const CompileOptions& options = {});

}  // namespace d3dc
