// The compiled-shader container: what D3DCompile returns in its code blob and
// what CreateVertexShader / CreatePixelShader / CreateGeometryShader, the input
// layout and the effect compiler read back.  A versioned, validated binary:
// SPIR-V plus its reflection.  Internal to the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d3dc {

enum class ShaderKind : uint8_t { Vertex = 0, Geometry = 1, Pixel = 2 };

// One element of an input or output signature.
struct SignatureElement {
  std::string semanticName;   // upper case as written, e.g. "POSITION", "TEXCOORD", "SV_Target"
  uint32_t semanticIndex = 0;
  uint32_t components = 4;    // 1..4
  int32_t location = -1;      // SPIR-V Location; -1 for built-ins (SV_Position, ...)
  bool systemValue = false;   // SV_* semantics
};

enum class ScalarType : uint8_t { Float = 0, Int = 1, UInt = 2, Bool = 3, Struct = 4 };

// A variable inside a constant buffer, as laid out in memory (HLSL packing).
struct ConstantBufferMember {
  std::string name;
  uint32_t offset = 0;        // bytes from the start of the buffer
  uint32_t size = 0;          // bytes
  ScalarType type = ScalarType::Float;
  uint32_t rows = 1;          // 1 for scalars and vectors
  uint32_t columns = 1;       // vector size or matrix columns
  uint32_t arrayCount = 0;    // 0: not an array
  uint32_t matrixStride = 0;  // bytes between matrix columns (column-major) or rows (row-major)
  bool rowMajor = false;      // memory layout of a matrix as the SPIR-V reads it
};

struct ConstantBuffer {
  std::string name;           // "$Globals" for global uniforms
  uint32_t slot = 0;          // b# register
  uint32_t size = 0;          // bytes, a multiple of 16
  std::vector<ConstantBufferMember> members;
};

enum class ResourceKind : uint8_t { ConstantBuffer = 0, Texture = 1, Sampler = 2 };

struct ResourceBinding {
  std::string name;
  ResourceKind kind = ResourceKind::Texture;
  uint32_t slot = 0;          // register number; also the SPIR-V Binding in set = kind
  uint32_t count = 1;         // registers taken: the length of a resource array
};

struct ShaderReflection {
  ShaderKind kind = ShaderKind::Vertex;
  std::string entryPoint;
  std::vector<SignatureElement> inputs;
  std::vector<SignatureElement> outputs;
  std::vector<ConstantBuffer> constantBuffers;
  std::vector<ResourceBinding> resources;
  uint32_t maxVertexCount = 0;  // geometry shaders
};

struct ShaderContainer {
  ShaderReflection reflection;
  std::vector<uint32_t> spirv;
};

// Writes the container format (magic, version, sizes, checksum, sections).
std::vector<uint8_t> serializeShaderContainer(const ShaderContainer& container);

// Validates everything before trusting anything; false with a message on any
// malformed, truncated or inconsistent input.
bool parseShaderContainer(const void* data, size_t size, ShaderContainer& out, std::string& error);

}  // namespace d3dc
