// What analysis knows of a module's ids: types, decorations, pointers and
// values.  Internal to the SPIR-V executor.
#pragma once

#define SPV_ENABLE_UTILITY_CODE
#include <glslang/SPIRV/doc.h>
#include <glslang/SPIRV/spirv.hpp>

#include <string>
#include <vector>

#include "module_parser.h"
#include "program.h"

namespace gpu::spirv::analysis {

inline constexpr uint32_t kMaxRows = 16384;  // register rows of one shader (4 MiB of scratch at 64 lanes)
inline constexpr uint32_t kNone = ~0u;

struct Type {
  enum Kind : uint8_t { Void, Bool, Int, Float, Vector, Matrix, Array, Struct, Pointer, Image, Sampler,
                        SampledImage, Function } kind = Void;
  bool isSigned = false;
  uint32_t element = 0;  // vector component, matrix column, array element, pointee
  uint32_t count = 0;    // vector size, matrix columns, array length
  uint32_t storage = 0;  // pointer storage class
  std::vector<uint32_t> members;
  uint32_t rows = 0;     // register rows of a value of this type
};

struct MemberDecoration {
  uint32_t offset = kNone;
  uint32_t matrixStride = 0;
  bool rowMajor = false;
  int builtin = -1;
};

struct Decoration {
  int set = -1, binding = -1, location = -1, builtin = -1;
  bool block = false, bufferBlock = false;
  bool flat = false, noPerspective = false;
  uint32_t arrayStride = 0;
  std::vector<MemberDecoration> members;
};

struct Pointer {
  enum Space : uint8_t { Rows, Uniform, Texture, Sampler } space = Rows;
  uint32_t type = 0;       // pointee type
  uint32_t base = 0;       // Rows: the variable's first row
  uint32_t varRows = 0;    // Rows: the variable's size
  uint32_t offset = 0;     // Rows: constant row offset; Uniform: constant byte offset
  uint32_t dynamic = kNone;  // row of a per-lane offset (rows or bytes), added to offset
  bool readOnly = false;
  uint32_t slot = 0;       // Uniform, Texture, Sampler
  uint32_t componentStride = 4;  // Uniform: bytes between vector components
  uint32_t matrixStride = 0;
  bool rowMajor = false;
};

struct Value {
  enum Kind : uint8_t { None, Rows, Ptr, Texture, Sampler, SampledImage, Label, Function, ExtSet } kind = None;
  uint32_t type = 0;
  uint32_t row = 0;
  Pointer ptr;
  uint32_t textureSlot = 0, samplerSlot = 0;
  bool constant = false;
  std::vector<uint32_t> words;  // constant contents, one word per row
};

inline std::string opName(uint32_t opcode) {
  const char* name = spv::OpcodeString(static_cast<int>(opcode));
  if (!name || std::string(name) == "Bad") return "opcode " + std::to_string(opcode);
  return name;
}

}  // namespace gpu::spirv::analysis
