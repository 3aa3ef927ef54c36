// Register-class resource slots.  Every resource ends up with
//   DescriptorSet = its register class (0: b#, 1: t#, 2: s#)
//   Binding       = its register number.
// Explicit registers (": register(t3)") are kept.  The others take, in
// declaration order, the lowest free registers of their class, with one
// exception: the global constant buffer ("$Globals", glslang's "$Global") is
// placed first, so it is b0 unless a cbuffer was given b0 explicitly.
// Internal to the shader compiler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hlsl_front_end.h"

namespace d3dc {

// Register limits of each class (Direct3D 11's slot counts).
constexpr uint32_t kConstantBufferRegisters = 14;
constexpr uint32_t kTextureRegisters = 128;
constexpr uint32_t kSamplerRegisters = 16;

uint32_t registerLimit(ResourceKind kind);
char registerLetter(ResourceKind kind);

// Fills in every resource's slot; false with a message on overlap or overflow.
bool assignRegisters(std::vector<DeclaredResource>& resources, std::string& error);

// Rewrites the DescriptorSet / Binding decorations of every resource variable
// of the module to the assigned registers.
bool rewriteResourceBindings(std::vector<uint32_t>& spirv, const std::vector<DeclaredResource>& resources,
                             std::string& error);

// The name glslang gives the block of global uniforms.
constexpr const char* kGlslangGlobalBlock = "$Global";

}  // namespace d3dc
