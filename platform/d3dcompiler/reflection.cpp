// Reflection of a compiled shader from its SPIR-V: the stage and entry point,
// the input and output signatures (semantic names and indices, components,
// system values), a geometry shader's vertex count, the constant buffers'
// members with their offsets and sizes, and every resource with its register,
// read from the decorations register_binding.cpp wrote (DescriptorSet the
// register class, Binding the number).
#include "reflection.h"

#include <glslang/SPIRV/spirv.hpp>

#include <algorithm>
#include <cctype>

#include "register_binding.h"

namespace d3dc {

// Splits a trailing number off a semantic and normalises the case of the name. "texcoord12" gives
// "TEXCOORD" and 12, "sv_target" gives "SV_Target" and 0, and "COLOR1234567", with seven digits,
// keeps them all in the name with index 0.
void splitSemantic(const std::string& semantic, std::string& name, uint32_t& index) {
  size_t digits = semantic.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1]))) --digits;
  name = semantic.substr(0, digits);
  index = 0;
  // Long digit runs are part of the name rather than an overflowing index.
  if (digits < semantic.size() && semantic.size() - digits <= 6) index = std::stoul(semantic.substr(digits));
  else name = semantic;
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const char* const kSystemValues[] = {
      "SV_Position",     "SV_Target",         "SV_Depth",          "SV_VertexID",
      "SV_InstanceID",   "SV_PrimitiveID",    "SV_IsFrontFace",    "SV_ClipDistance",
      "SV_CullDistance", "SV_Coverage",       "SV_SampleIndex",    "SV_RenderTargetArrayIndex",
      "SV_ViewportArrayIndex", "SV_GSInstanceID"};
  // HLSL semantics ignore case, so both sides are compared in upper case and a match takes the
  // spelling from the table. Consumers can then compare system values exactly.
  for (const char* known : kSystemValues) {
    std::string knownUpper = known;
    for (char& c : knownUpper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == knownUpper) {
      name = known;
      return;
    }
  }
  // Other names become upper case, so differently cased spellings of one semantic give the same
  // result. An SV_ name that is not in the table also ends up here and still passes isSystemValue.
  name = upper;
}

namespace {

constexpr uint32_t kMaxConstantBufferBytes = 4096 * 16;  // 4096 registers of four 32-bit values

bool isSystemValue(const std::string& name) {
  // The length test comes first, so the three index reads stay in range; it also means a bare
  // "SV_" does not count.
  return name.size() > 3 && (name[0] == 'S' || name[0] == 's') && (name[1] == 'V' || name[1] == 'v') && name[2] == '_';
}

// Returns the first operand of a decoration, or the fallback when the decoration is absent or has
// no operands. Callers pass ~0u where they need to notice that it is missing.
uint32_t decorationValue(const SpirvModule& module, uint32_t id, uint32_t decoration, uint32_t fallback) {
  const SpirvDecoration* d = module.findDecoration(id, decoration);
  return d != nullptr && !d->operands.empty() ? d->operands[0] : fallback;
}

// Components of an interface variable's type (after stripping the
// per-vertex array of geometry-shader inputs).
bool interfaceComponents(const SpirvModule& module, uint32_t type, bool arrayed, uint32_t& components,
                         std::string& error) {
  const SpirvInstruction* def = module.definition(type);
  // Geometry inputs have one array entry per vertex of the primitive: for a triangle, a float4
  // input is declared as an array of 3 vectors. One level is removed, so the result describes a
  // single vertex.
  if (def != nullptr && arrayed && def->opcode == spv::OpTypeArray) def = module.definition(module.operands(*def)[1]);
  if (def == nullptr) {
    error = "interface variable of unknown type";
    return false;
  }
  switch (def->opcode) {
    case spv::OpTypeFloat:
    case spv::OpTypeInt:
    case spv::OpTypeBool:
      components = 1;
      return true;
    case spv::OpTypeVector:
      // The operands begin with the result id, so for a vector they are id, component type and
      // component count.
      components = module.operands(*def)[2];
      return components >= 1 && components <= 4;
    case spv::OpTypeArray:  // SV_ClipDistance and friends: one element per array entry
      components = 1;
      return true;
    case spv::OpTypeMatrix:
      error = "matrix-typed shader inputs and outputs are not supported";
      return false;
    default:
      error = "interface variable of an unsupported type (opcode " + std::to_string(def->opcode) + ")";
      return false;
  }
}

bool reflectSignature(const SpirvModule& module, uint32_t storageClass, bool arrayed,
                      std::vector<SignatureElement>& out, std::string& error) {
  for (uint32_t id : module.interfaceIds()) {
    const SpirvVariable* variable = module.variable(id);
    // The entry point lists its inputs and outputs together, so each call picks out one direction
    // by storage class. Ids that are not variables are skipped.
    if (variable == nullptr || variable->storageClass != storageClass) continue;
    // The semantic is present because the front end turns on glslang's HLSL functionality
    // extension; without that setting, shaders with inputs or outputs would fail here.
    const SpirvDecoration* semantic = module.findDecoration(id, spv::DecorationHlslSemanticGOOGLE);
    if (semantic == nullptr) {
      error = "shader " + std::string(storageClass == spv::StorageClassInput ? "input" : "output") + " '" +
              module.name(id) + "' has no semantic";
      return false;
    }
    SignatureElement element;
    splitSemantic(semantic->text, element.semanticName, element.semanticIndex);
    element.systemValue = isSystemValue(element.semanticName);
    element.location = module.findDecoration(id, spv::DecorationBuiltIn) != nullptr
                           ? -1
                           : static_cast<int32_t>(decorationValue(module, id, spv::DecorationLocation, ~0u));
    if (element.location < -1) {
      error = "shader interface '" + module.name(id) + "' has no location";
      return false;
    }
    if (!interfaceComponents(module, variable->pointeeType, arrayed, element.components, error)) {
      // interfaceComponents knows only the type, so the semantic is put in front here to show
      // which variable is meant.
      error = "'" + semantic->text + "': " + error;
      return false;
    }
    out.push_back(element);
  }
  return true;
}

// SPIR-V places the majorness and stride on the struct member, not on the matrix type, so they
// have to be carried down beside the type until a matrix is reached, through arrays if need be.
struct MatrixLayout {
  bool rowMajor = false;
  uint32_t stride = 0;
};

// Bytes a value of the type occupies in a constant buffer.
bool typeSize(const SpirvModule& module, uint32_t type, const MatrixLayout& matrix, uint32_t& size,
              std::string& error, int depth = 0) {
  const SpirvInstruction* def = module.definition(type);
  // The depth limit bounds the recursion, so a type that refers to itself ends in an error instead
  // of exhausting the stack.
  if (def == nullptr || depth > 16) {
    error = "constant-buffer member of unknown type";
    return false;
  }
  const uint32_t* ops = module.operands(*def);
  switch (def->opcode) {
    case spv::OpTypeBool:
      size = 4;
      return true;
    case spv::OpTypeFloat:
    case spv::OpTypeInt:
      // The operand is the width in bits, so 32 gives 4 bytes.
      size = ops[1] / 8;
      return true;
    case spv::OpTypeVector: {
      uint32_t component;
      if (!typeSize(module, ops[1], matrix, component, error, depth + 1)) return false;
      size = component * ops[2];
      return true;
    }
    case spv::OpTypeMatrix: {
      const SpirvInstruction* column = module.definition(ops[1]);
      if (column == nullptr || column->opcode != spv::OpTypeVector) {
        error = "matrix of unknown column type";
        return false;
      }
      uint32_t columns = ops[2];
      uint32_t rows = module.operands(*column)[2];
      // The last row or column counts only its own bytes, not a full stride. With 4 columns, 3
      // rows and stride 16, column-major takes 16 * 3 + 12 = 60 bytes and row-major 16 * 2 + 16 =
      // 48.
      size = matrix.rowMajor ? matrix.stride * (rows - 1) + columns * 4 : matrix.stride * (columns - 1) + rows * 4;
      return true;
    }
    case spv::OpTypeArray: {
      uint32_t count = 0;
      // A zero length is refused because count - 1 below would wrap around.
      if (!module.constantValue(ops[2], count) || count == 0) {
        error = "constant-buffer array of unknown length";
        return false;
      }
      uint32_t element;
      if (!typeSize(module, ops[1], matrix, element, error, depth + 1)) return false;
      uint32_t stride = decorationValue(module, type, spv::DecorationArrayStride, 0);
      // There is no padding after the last element: a float[3] with stride 16 takes 16 * 2 + 4 =
      // 36 bytes, so a following member may begin inside that last register.
      size = stride * (count - 1) + element;
      return true;
    }
    case spv::OpTypeStruct: {
      size = 0;
      // The instruction has two words before the member types, its opcode word and result id, so a
      // struct of three members has wordCount 5 and m runs from 0 to 2. Writing the test as an
      // addition avoids unsigned wrap-around. The type of member m is ops[1 + m].
      for (uint32_t m = 0; m + 2 < def->wordCount; ++m) {
        // A fresh layout for each member: the decorations that apply are those of this struct's
        // own member, not the ones passed in for the struct.
        MatrixLayout memberMatrix;
        memberMatrix.rowMajor = module.findMemberDecoration(type, m, spv::DecorationRowMajor) != nullptr;
        memberMatrix.stride = 0;
        if (const SpirvDecoration* d = module.findMemberDecoration(type, m, spv::DecorationMatrixStride))
          memberMatrix.stride = d->operands.empty() ? 0 : d->operands[0];
        uint32_t offset = 0;
        if (const SpirvDecoration* d = module.findMemberDecoration(type, m, spv::DecorationOffset))
          offset = d->operands.empty() ? 0 : d->operands[0];
        uint32_t memberSize;
        if (!typeSize(module, ops[1 + m], memberMatrix, memberSize, error, depth + 1)) return false;
        // The furthest end counts, not the end of the last member, because explicit offsets need
        // not rise in declaration order.
        size = std::max(size, offset + memberSize);
      }
      return true;
    }
    default:
      error = "constant-buffer member of an unsupported type (opcode " + std::to_string(def->opcode) + ")";
      return false;
  }
}

// Fills in one member in two passes: typeSize measures the whole type, arrays included, then the
// type is peeled from array to matrix or vector to scalar to record its shape. Both passes use the
// same matrix layout.
bool describeMember(const SpirvModule& module, uint32_t block, uint32_t index, uint32_t type,
                    ConstantBufferMember& member, std::string& error) {
  member.name = module.memberName(block, index);
  if (const SpirvDecoration* d = module.findMemberDecoration(block, index, spv::DecorationOffset))
    member.offset = d->operands.empty() ? 0 : d->operands[0];
  MatrixLayout matrix;
  matrix.rowMajor = module.findMemberDecoration(block, index, spv::DecorationRowMajor) != nullptr;
  if (const SpirvDecoration* d = module.findMemberDecoration(block, index, spv::DecorationMatrixStride))
    matrix.stride = d->operands.empty() ? 0 : d->operands[0];
  if (!typeSize(module, type, matrix, member.size, error)) return false;

  // Only one array level is peeled. An array of arrays still has an array type at the switch below
  // and is reported as unsupported.
  uint32_t element = type;
  const SpirvInstruction* def = module.definition(element);
  if (def != nullptr && def->opcode == spv::OpTypeArray) {
    // The result needs no check, since typeSize has already failed for an array whose length is
    // not a known, non-zero constant.
    module.constantValue(module.operands(*def)[2], member.arrayCount);
    element = module.operands(*def)[1];
    def = module.definition(element);
  }
  if (def != nullptr && def->opcode == spv::OpTypeMatrix) {
    member.columns = module.operands(*def)[2];
    // The column type can be used without a null check because typeSize has already rejected a
    // matrix whose column is not a vector.
    const SpirvInstruction* column = module.definition(module.operands(*def)[1]);
    member.rows = module.operands(*column)[2];
    member.matrixStride = matrix.stride;
    member.rowMajor = matrix.rowMajor;
    def = module.definition(module.operands(*column)[1]);
  } else if (def != nullptr && def->opcode == spv::OpTypeVector) {
    member.columns = module.operands(*def)[2];
    def = module.definition(module.operands(*def)[1]);
  }
  if (def == nullptr) {
    error = "constant-buffer member '" + member.name + "' of unknown type";
    return false;
  }
  switch (def->opcode) {
    case spv::OpTypeFloat: member.type = ScalarType::Float; break;
    // Operand 2 of an integer type is its signedness, with 1 for signed and 0 for unsigned.
    case spv::OpTypeInt: member.type = module.operands(*def)[2] ? ScalarType::Int : ScalarType::UInt; break;
    case spv::OpTypeBool: member.type = ScalarType::Bool; break;
    case spv::OpTypeStruct: member.type = ScalarType::Struct; break;
    default:
      error = "constant-buffer member '" + member.name + "' has an unsupported type";
      return false;
  }
  return true;
}

}  // namespace

// Needs a module whose resources already have their final registers, since it reads the descriptor
// set as the register class. On failure error is set and out may be partly filled, so it should be
// used only when true is returned.
bool reflectShader(const SpirvModule& module, ShaderReflection& out, std::string& error) {
  // Starting from an empty result keeps entries of an earlier reflection from mixing with the new
  // ones, as everything below appends.
  out = ShaderReflection();
  switch (module.executionModel()) {
    case spv::ExecutionModelVertex: out.kind = ShaderKind::Vertex; break;
    case spv::ExecutionModelGeometry: out.kind = ShaderKind::Geometry; break;
    case spv::ExecutionModelFragment: out.kind = ShaderKind::Pixel; break;
    default:
      error = "unsupported execution model " + std::to_string(module.executionModel());
      return false;
  }
  out.entryPoint = module.entryName();
  const bool geometry = out.kind == ShaderKind::Geometry;
  // Only geometry inputs carry the per-vertex array; outputs are written one vertex at a time, so
  // the next call passes false.
  if (!reflectSignature(module, spv::StorageClassInput, geometry, out.inputs, error)) return false;
  if (!reflectSignature(module, spv::StorageClassOutput, false, out.outputs, error)) return false;
  if (geometry) {
    auto mode = module.executionModes().find(spv::ExecutionModeOutputVertices);
    if (mode == module.executionModes().end() || mode->second.empty()) {
      error = "geometry shader without maxvertexcount";
      return false;
    }
    out.maxVertexCount = mode->second[0];
  }

  for (const SpirvVariable& variable : module.globalVariables()) {
    if (variable.storageClass != spv::StorageClassUniform && variable.storageClass != spv::StorageClassUniformConstant)
      continue;
    const uint32_t set = decorationValue(module, variable.id, spv::DecorationDescriptorSet, ~0u);
    const uint32_t binding = decorationValue(module, variable.id, spv::DecorationBinding, ~0u);
    // The first comparison also catches a missing set, because ~0u is larger than any register
    // class. It must come before the cast to ResourceKind below.
    if (set > static_cast<uint32_t>(ResourceKind::Sampler) || binding == ~0u) {
      error = "resource '" + module.name(variable.id) + "' has no register";
      return false;
    }
    ResourceBinding resource;
    resource.kind = static_cast<ResourceKind>(set);
    resource.slot = binding;
    uint32_t type = variable.pointeeType;
    const SpirvInstruction* def = module.definition(type);
    if (def != nullptr && def->opcode == spv::OpTypeArray) {
      // For an array of resources, the count goes into the binding and the checks below look at
      // the element type: Texture2D t[4] is one entry with count 4.
      module.constantValue(module.operands(*def)[2], resource.count);
      type = module.operands(*def)[1];
      def = module.definition(type);
    }
    if (resource.kind == ResourceKind::ConstantBuffer) {
      if (def == nullptr || def->opcode != spv::OpTypeStruct) {
        error = "constant buffer '" + module.name(variable.id) + "' is not a block";
        return false;
      }
      ConstantBuffer buffer;
      buffer.name = module.name(type);
      // Uniforms declared outside any cbuffer are gathered by glslang into one block under its own
      // name; they are reported under the name Direct3D uses.
      if (buffer.name == kGlslangGlobalBlock) buffer.name = "$Globals";
      buffer.slot = binding;
      const uint32_t* ops = module.operands(*def);
      for (uint32_t m = 0; m + 2 < def->wordCount; ++m) {
        ConstantBufferMember member;
        if (!describeMember(module, type, m, ops[1 + m], member, error)) return false;
        buffer.size = std::max(buffer.size, member.offset + member.size);
        buffer.members.push_back(std::move(member));
      }
      // Rounds up to whole 16-byte registers: 36 becomes 48, 64 stays 64. The limit is tested
      // after rounding, and a buffer of exactly 65536 bytes still passes.
      buffer.size = (buffer.size + 15) / 16 * 16;
      if (buffer.size > kMaxConstantBufferBytes) {
        error = "constant buffer '" + buffer.name + "' takes " + std::to_string(buffer.size) +
                " bytes, more than the " + std::to_string(kMaxConstantBufferBytes) + " a constant buffer can hold";
        return false;
      }
      // The name is copied before the buffer is moved into the list, because the move may leave it
      // empty.
      resource.name = buffer.name;
      out.constantBuffers.push_back(std::move(buffer));
    } else {
      resource.name = module.name(variable.id);
    }
    out.resources.push_back(std::move(resource));
  }
  std::sort(out.constantBuffers.begin(), out.constantBuffers.end(),
            [](const ConstantBuffer& a, const ConstantBuffer& b) { return a.slot < b.slot; });
  // Sorted by register class first and number second, so the order of the list follows the
  // registers and not the order of variables in the module.
  std::sort(out.resources.begin(), out.resources.end(), [](const ResourceBinding& a, const ResourceBinding& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.slot < b.slot;
  });
  return true;
}

}  // namespace d3dc
