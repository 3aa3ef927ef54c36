// Analysis of a module's declarations, pass 1: capabilities, extensions, the
// entry point and its execution modes, names, decorations; types and
// constants are declared in module_types.cpp, variables in
// module_variables.cpp.
#include "module_analysis.h"

#include <algorithm>

namespace gpu::spirv::analysis {

// Runs both passes over the module's declarations. Pass 2 depends on what pass 1 leaves behind:
// the stage, the geometry input vertex count, types, decorations, and the final number of constant
// rows that variables are placed after. If pass 1 fails, pass 2 does not run and the first message
// stays in error_.
bool ModuleAnalysis::analyseModule() {
  // These tables are indexed directly by id, so they need idBound entries before anything is
  // declared. Slot 0 is spare, because validId rejects id 0.
  types_.assign(m_.idBound, Type{});
  defined_.assign(m_.idBound, false);
  decorations_.assign(m_.idBound, Decoration{});
  values_.assign(m_.idBound, Value{});
  ignoredSets_.assign(m_.idBound, false);
  return modulePass1() && modulePass2();
}

// Gives callers the row of a value that lives in registers. Variables have kind Ptr and imported
// instruction sets ExtSet, so both end in the message here. The returned pointer goes into
// values_, which is not resized while the passes run.
const Value* ModuleAnalysis::rowsValue(uint32_t id) {
  if (!validId(id)) { fail("malformed SPIR-V: id " + std::to_string(id) + " out of range"); return nullptr; }
  const Value& v = values_[id];
  if (v.kind != Value::Rows) {
    fail("unsupported use of " + nameOf(id) + " as a value (pointers, images and samplers must be used directly)");
    return nullptr;
  }
  return &v;
}

bool ModuleAnalysis::modulePass1() {
  for (const Instruction& inst : m_.instructions) {
    if (!declareModuleInstruction(inst)) return false;
    // The OpFunction itself has already passed through the default case, which accepts it.
    // Stopping here keeps instructions of function bodies out of the declaration tables.
    if (inst.opcode == spv::OpFunction) break;
  }
  // This check has to wait for the end of the loop, because the execution modes that set the input
  // primitive and the vertex limit come after OpEntryPoint.
  return checkEntryPoint();
}

bool ModuleAnalysis::declareModuleInstruction(const Instruction& inst) {
  switch (inst.opcode) {
    case spv::OpCapability: return declareCapability(inst);
    case spv::OpExtension: return declareExtension(inst);
    case spv::OpExtInstImport: return importInstructionSet(inst);
    case spv::OpMemoryModel:
      if (!need(inst, 2)) return false;
      if (inst.operand(0) != spv::AddressingModelLogical)
        return fail(std::string("unsupported addressing model ") + spv::AddressingString(inst.operand(0)));
      return true;
    case spv::OpEntryPoint:
      if (!need(inst, 3)) return false;
      // The first entry point wins and later ones are skipped without an error.
      // declareExecutionMode compares against this id, so modes of the other entry points are
      // skipped too.
      if (entryFunction_ == kNone) {
        executionModel_ = inst.operand(0);
        entryFunction_ = inst.operand(1);
      }
      return true;
    case spv::OpExecutionMode: return declareExecutionMode(inst);
    case spv::OpExecutionModeId: return failOp(inst);
    case spv::OpName:
      // Names are used in messages through nameOf and as the names of interface variables. A
      // second OpName for the same id replaces the first.
      if (need(inst, 1) && validId(inst.operand(0))) names_[inst.operand(0)] = inst.string(1);
      return true;
    case spv::OpDecorate: case spv::OpMemberDecorate: return declareDecoration(inst);
    // Nothing is stored for these: source text, line markers, member names and string decorations
    // play no part in the analysis.
    case spv::OpDecorateString: case spv::OpMemberDecorateString:
    case spv::OpSource: case spv::OpSourceContinued: case spv::OpSourceExtension: case spv::OpString:
    case spv::OpMemberName: case spv::OpModuleProcessed: case spv::OpLine: case spv::OpNoLine:
    case spv::OpNop:
      return true;
    case spv::OpTypeVoid: case spv::OpTypeBool: case spv::OpTypeInt: case spv::OpTypeFloat:
    case spv::OpTypeVector: case spv::OpTypeMatrix: case spv::OpTypeArray: case spv::OpTypeStruct:
    case spv::OpTypePointer: case spv::OpTypeImage: case spv::OpTypeSampler: case spv::OpTypeSampledImage:
    case spv::OpTypeFunction: case spv::OpTypeRuntimeArray: case spv::OpTypeForwardPointer:
      return declareType(inst);
    case spv::OpConstantTrue: case spv::OpConstantFalse: case spv::OpConstant:
    case spv::OpConstantComposite: case spv::OpConstantNull: case spv::OpSpecConstantTrue:
    case spv::OpSpecConstantFalse: case spv::OpSpecConstant: case spv::OpSpecConstantComposite:
    case spv::OpUndef:
      return declareConstant(inst);
    // The value of such a constant would have to be computed from its operands, while
    // declareConstant just copies literal words.
    case spv::OpSpecConstantOp: return failOp(inst);
    default:
      return true;  // variables are pass 2's; function bodies are checked when translated
  }
}

// Works as an allow-list, so a module that announces a feature outside it is refused by name
// before its types or code are looked at.
bool ModuleAnalysis::declareCapability(const Instruction& inst) {
  if (!need(inst, 1)) return false;
  uint32_t cap = inst.operand(0);
  switch (cap) {
    case spv::CapabilityShader: case spv::CapabilityGeometry: case spv::CapabilityMatrix:
    case spv::CapabilityImageQuery: case spv::CapabilityDerivativeControl:
      break;
    default: return fail(std::string("unsupported SPIR-V capability ") + spv::CapabilityString(cap));
  }
  return true;
}

// The first two names permit extra HLSL reflection decorations, which are accepted without effect.
// The third permits the NonSemantic instruction sets that importInstructionSet marks as ignorable.
bool ModuleAnalysis::declareExtension(const Instruction& inst) {
  std::string name = inst.string(0);
  if (name != "SPV_GOOGLE_hlsl_functionality1" && name != "SPV_GOOGLE_user_type" &&
      name != "SPV_KHR_non_semantic_info")
    return fail("unsupported SPIR-V extension " + name);
  return true;
}

bool ModuleAnalysis::importInstructionSet(const Instruction& inst) {
  // fail keeps the first message, so a more precise one from need or define survives and this
  // general text does not replace it.
  if (!need(inst, 2) || !define(inst.operand(0))) return fail("malformed SPIR-V: OpExtInstImport");
  std::string name = inst.string(1);
  uint32_t id = inst.operand(0);
  values_[id].kind = Value::ExtSet;
  // glslSet_ and ignoredSets_ keep the ids, so an extended instruction can be matched to its set
  // by id instead of by name. The rfind test is a prefix match: NonSemantic.Shader.DebugInfo.100
  // passes.
  if (name == "GLSL.std.450") glslSet_ = id;
  else if (name.rfind("NonSemantic.", 0) == 0) ignoredSets_[id] = true;
  else return fail("unsupported extended instruction set " + name);
  return true;
}

bool ModuleAnalysis::declareExecutionMode(const Instruction& inst) {
  if (!need(inst, 2)) return false;
  // Operand 0 is the function the mode belongs to. This relies on OpEntryPoint coming earlier, as
  // the SPIR-V layout demands; until then entryFunction_ is kNone and the mode is skipped.
  if (inst.operand(0) != entryFunction_) return true;
  uint32_t mode = inst.operand(1);
  switch (mode) {
    case spv::ExecutionModeOriginUpperLeft: case spv::ExecutionModeEarlyFragmentTests: break;
    case spv::ExecutionModeInvocations:
      if (inst.operandCount() < 3 || inst.operand(2) != 1)
        return fail("unsupported geometry shader instancing (Invocations other than 1)");
      break;
    // The primitive and its vertex count must be set together. declareInterface later demands that
    // the per-vertex input arrays have exactly this length, for example 3 for Triangles.
    case spv::ExecutionModeInputPoints:
      p_.inputPrimitive = GeometryPrimitive::Point; geometryInputVertices_ = 1; break;
    case spv::ExecutionModeInputLines:
      p_.inputPrimitive = GeometryPrimitive::Line; geometryInputVertices_ = 2; break;
    case spv::ExecutionModeTriangles:
      p_.inputPrimitive = GeometryPrimitive::Triangle; geometryInputVertices_ = 3; break;
    case spv::ExecutionModeOutputVertices:
      if (inst.operandCount() < 3) return fail("malformed SPIR-V: OutputVertices without a count");
      // The limit is applied while the count is still unsigned, so 0xFFFFFFFF becomes 1024 and not
      // -1. A count of 0 stays 0 and is refused for geometry shaders by checkEntryPoint.
      p_.maxVertices = static_cast<int>(std::min<uint32_t>(inst.operand(2), 1024));
      break;
    case spv::ExecutionModeOutputPoints: p_.outputTopology = GeometryOutputTopology::PointList; break;
    case spv::ExecutionModeOutputLineStrip: p_.outputTopology = GeometryOutputTopology::LineStrip; break;
    case spv::ExecutionModeOutputTriangleStrip:
      p_.outputTopology = GeometryOutputTopology::TriangleStrip;
      break;
    default: return fail(std::string("unsupported execution mode ") + spv::ExecutionModeString(mode));
  }
  return true;
}

// Collects decorations per target id. They come before the types and variables they describe, so
// they are stored by id here and read when those are declared.
bool ModuleAnalysis::declareDecoration(const Instruction& inst) {
  bool member = inst.opcode == spv::OpMemberDecorate;
  if (!need(inst, member ? 3 : 2) || !validId(inst.operand(0))) return fail("malformed SPIR-V: decoration");
  Decoration& d = decorations_[inst.operand(0)];
  // Position of the decoration kind: OpMemberDecorate has a member index before it. For OpDecorate
  // with target 5, Binding and 3, at is 1, kind is operand 1 and arg is operand 2, so 3.
  uint32_t at = member ? 2 : 1;
  uint32_t kind = inst.operand(at);
  // Decorations such as Block carry no argument, so a missing one reads as 0 and is not an error.
  uint32_t arg = inst.operandCount() > at + 1 ? inst.operand(at + 1) : 0;
  MemberDecoration* md = nullptr;
  if (member) {
    uint32_t index = inst.operand(1);
    // Members may be decorated in any order, so the list grows to the highest index met. This
    // bound keeps a corrupt index from growing it past 4097 entries.
    if (index > 4096) return fail("malformed SPIR-V: member index out of range");
    if (d.members.size() <= index) d.members.resize(index + 1);
    md = &d.members[index];
  }
  switch (kind) {
    case spv::DecorationDescriptorSet: d.set = static_cast<int>(arg); break;
    case spv::DecorationBinding: d.binding = static_cast<int>(arg); break;
    case spv::DecorationLocation: d.location = static_cast<int>(arg); break;
    case spv::DecorationBuiltIn:
      // A built-in can mark a whole variable or one member of a struct. declareInterface reads the
      // one on the variable.
      if (md) md->builtin = static_cast<int>(arg); else d.builtin = static_cast<int>(arg);
      break;
    case spv::DecorationBlock: d.block = true; break;
    case spv::DecorationBufferBlock: d.bufferBlock = true; break;
    case spv::DecorationArrayStride: d.arrayStride = arg; break;
    // Offset and the matrix layout belong to struct members, so on a plain id they are accepted
    // without being stored.
    case spv::DecorationOffset: if (md) md->offset = arg; break;
    case spv::DecorationMatrixStride: if (md) md->matrixStride = arg; break;
    case spv::DecorationRowMajor: if (md) md->rowMajor = true; break;
    case spv::DecorationColMajor: if (md) md->rowMajor = false; break;
    case spv::DecorationComponent:
      // Component 0 is the default start within a location. Another start would let two variables
      // share a location, and the IoCopy built in declareInterface is given no starting component.
      if (arg != 0) return fail("unsupported interface packing (Component decoration)");
      break;
    case spv::DecorationSpecId:
    case spv::DecorationFlat: d.flat = true; break;
    case spv::DecorationNoPerspective: d.noPerspective = true; break;
    // Accepted without being stored, so later steps handle the id as if it did not have them.
    case spv::DecorationRelaxedPrecision:
    case spv::DecorationCentroid: case spv::DecorationSample: case spv::DecorationInvariant:
    case spv::DecorationNonWritable: case spv::DecorationNonReadable: case spv::DecorationRestrict:
    case spv::DecorationAliased: case spv::DecorationVolatile: case spv::DecorationCoherent:
    case spv::DecorationNoContraction: case spv::DecorationUserSemantic: case spv::DecorationUserTypeGOOGLE:
      break;
    default: return fail(std::string("unsupported decoration ") + spv::DecorationString(kind));
  }
  return true;
}

// The stage, and what a geometry shader must declare.
bool ModuleAnalysis::checkEntryPoint() {
  // Sets the stage that declareInterface uses in pass 2 to decide which built-ins, locations and
  // array shapes are valid, so it must succeed before variables are declared.
  if (entryFunction_ == kNone) return fail("SPIR-V module has no entry point");
  switch (executionModel_) {
    case spv::ExecutionModelVertex: p_.stage = ShaderStage::Vertex; break;
    case spv::ExecutionModelGeometry: p_.stage = ShaderStage::Geometry; break;
    case spv::ExecutionModelFragment: p_.stage = ShaderStage::Pixel; break;
    default: return fail(std::string("unsupported execution model ") + spv::ExecutionModelString(executionModel_));
  }
  if (p_.stage == ShaderStage::Geometry) {
    // Zero is the initial value and means that no input primitive mode was seen for this entry
    // point.
    if (geometryInputVertices_ == 0) return fail("geometry shader without a supported input primitive");
    if (p_.maxVertices <= 0) return fail("geometry shader without a maximum vertex count");
  }
  return true;
}

}  // namespace gpu::spirv::analysis
