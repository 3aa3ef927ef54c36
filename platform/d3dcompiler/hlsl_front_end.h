// HLSL to unoptimized SPIR-V through glslang's HLSL front end, with the
// resources the shader declares (their register class, explicit register and
// declaration order).  Internal to the shader compiler.
#pragma once

#include <d3dcompiler.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "shader_container.h"

namespace d3dc {

struct HlslSource {
  const char* text = nullptr;
  size_t size = 0;
  std::string sourceName;  // what messages cite as the file
  std::vector<std::pair<std::string, std::string>> defines;
  ID3DInclude* include = nullptr;  // null: #include is an error
  std::string entryPoint;
  ShaderKind kind = ShaderKind::Vertex;
  bool rowMajorMatrices = false;  // default matrix packing (HLSL's own default is column-major)
};

// A resource as declared: its register class, the register the source gave
// (-1 for none) and how many consecutive registers it takes (arrays).
struct DeclaredResource {
  ResourceKind kind = ResourceKind::Texture;
  std::string name;  // the SPIR-V name: variable name, or block type name for constant buffers
  int explicitSlot = -1;
  uint32_t count = 1;
  long long declarationOrder = 0;
  uint32_t slot = 0;  // filled in by assignRegisters
};

struct FrontEndOutput {
  std::vector<uint32_t> spirv;
  std::vector<DeclaredResource> resources;
  std::string messages;  // compiler messages as "sourceName(line): error: ..."
  bool hasWarnings = false;
};

// False when the source does not compile; output.messages says why.
bool compileHlslToSpirv(const HlslSource& source, FrontEndOutput& output);

// glslang's "ERROR: name:12: text" lines as "sourceName(12): error: text";
// summary lines ("N compilation errors") are dropped.
std::string rewriteCompilerLog(const std::string& log, const std::string& sourceName,
                               bool& hasErrors, bool& hasWarnings);

}  // namespace d3dc
