// Reflection of a compiled shader from its SPIR-V (taken before optimisation,
// when every declared input, output and resource is still present).
// Internal to the shader compiler.
#pragma once

#include <string>

#include "shader_container.h"
#include "spirv_module.h"

namespace d3dc {

// False with a message when the module holds something the container cannot describe.
bool reflectShader(const SpirvModule& module, ShaderReflection& out, std::string& error);

// "TEXCOORD1" -> ("TEXCOORD", 1); system values get their usual spelling
// ("SV_POSITION" -> "SV_Position"), other semantics are upper case.
void splitSemantic(const std::string& semantic, std::string& name, uint32_t& index);

}  // namespace d3dc
