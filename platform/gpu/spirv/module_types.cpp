// Analysis of a module's declarations: types and constants (module pass 1).
#include <algorithm>

#include "module_analysis.h"

namespace gpu::spirv::analysis {

// Fills the table entry of one type from its operands and from types declared earlier. rows is the
// number of register rows a value of the type takes, one per 32-bit scalar. Opaque types set no
// rows, and the checks for zero rows later use that to refuse constants and register variables of
// them.
bool ModuleAnalysis::declareType(const Instruction& inst) {
  if (!need(inst, 1)) return false;
  uint32_t id = inst.operand(0);
  if (!define(id)) return false;
  Type& t = types_[id];
  auto operandType = [&](uint32_t i) -> const Type* {
    if (inst.operandCount() <= i || !validId(inst.operand(i))) return nullptr;
    const Type& e = types_[inst.operand(i)];
    // An id that has not been declared as a type still has kind Void, so this test refuses forward
    // references as well as void elements. A pointer may refer to void, so it is exempt.
    return e.kind == Type::Void && inst.opcode != spv::OpTypePointer && inst.opcode != spv::OpTypeFunction
               ? nullptr : &e;
  };
  switch (inst.opcode) {
    case spv::OpTypeVoid: t.kind = Type::Void; break;
    case spv::OpTypeBool: t.kind = Type::Bool; t.rows = 1; break;
    case spv::OpTypeInt:
    case spv::OpTypeFloat:
      if (!need(inst, 2)) return false;
      // A register row and a constant word both hold 32 bits, so other widths have no
      // representation here.
      if (inst.operand(1) != 32)
        return fail("unsupported " + std::to_string(inst.operand(1)) + "-bit " +
                    (inst.opcode == spv::OpTypeInt ? "integer" : "float") + " type");
      t.kind = inst.opcode == spv::OpTypeInt ? Type::Int : Type::Float;
      t.isSigned = inst.opcode == spv::OpTypeInt && inst.operandCount() > 2 && inst.operand(2) != 0;
      t.rows = 1;
      break;
    case spv::OpTypeVector: {
      const Type* e = operandType(1);
      if (!e || !need(inst, 3) || inst.operand(2) < 2 || inst.operand(2) > 4) return fail("malformed SPIR-V: vector type");
      // One row per component: a vector of 3 takes 3 rows.
      t.kind = Type::Vector; t.element = inst.operand(1); t.count = inst.operand(2); t.rows = t.count;
      break;
    }
    case spv::OpTypeMatrix: {
      const Type* e = operandType(1);
      if (!e || e->kind != Type::Vector || !need(inst, 3) || inst.operand(2) < 2 || inst.operand(2) > 4)
        return fail("malformed SPIR-V: matrix type");
      // element is the column type and count the number of columns, so 4 columns of 3 components
      // take 12 rows.
      t.kind = Type::Matrix; t.element = inst.operand(1); t.count = inst.operand(2); t.rows = t.count * e->rows;
      break;
    }
    case spv::OpTypeArray: {
      const Type* e = operandType(1);
      uint32_t length = 0;
      // The length is the id of a constant, which must already be declared. For a specialization
      // constant this is its default value.
      if (!e || !need(inst, 3) || !constantIndex(inst.operand(2), length) || length == 0)
        return fail("malformed SPIR-V: array type");
      // The product is taken in 64 bits: 0x40000001 elements of 4 rows would wrap to 4 in 32 bits
      // and pass. Opaque elements have no rows, so they count as 1 here and the length of a
      // texture array is bounded too.
      if (static_cast<uint64_t>(length) * std::max<uint32_t>(e->rows, 1) > kMaxRows)
        return fail("array of " + std::to_string(length) + " elements is too large for the executor's registers");
      t.kind = Type::Array; t.element = inst.operand(1); t.count = length; t.rows = length * e->rows;
      break;
    }
    case spv::OpTypeRuntimeArray: return fail("unsupported runtime-sized array type");
    case spv::OpTypeForwardPointer: return failOp(inst);
    case spv::OpTypeStruct: {
      t.kind = Type::Struct;
      // Summed in 64 bits so that many large members cannot wrap the total before it is compared
      // with kMaxRows. Members without rows add nothing.
      uint64_t rows = 0;
      for (uint32_t i = 1; i < inst.operandCount(); ++i) {
        const Type* e = operandType(i);
        if (!e) return fail("malformed SPIR-V: struct member type");
        t.members.push_back(inst.operand(i));
        rows += e->rows;
      }
      if (rows > kMaxRows) return fail("struct is too large for the executor's registers");
      t.rows = static_cast<uint32_t>(rows);
      break;
    }
    case spv::OpTypePointer: {
      if (!need(inst, 3) || !operandType(2)) return fail("malformed SPIR-V: pointer type");
      uint32_t storage = inst.operand(1);
      switch (storage) {
        case spv::StorageClassFunction: case spv::StorageClassPrivate: case spv::StorageClassInput:
        case spv::StorageClassOutput: case spv::StorageClassUniform: case spv::StorageClassUniformConstant:
          break;
        default: return fail(std::string("unsupported storage class ") + spv::StorageClassString(storage));
      }
      // The storage class is kept because declareVariable compares it with the one stated on the
      // variable.
      t.kind = Type::Pointer; t.storage = storage; t.element = inst.operand(2);
      break;
    }
    case spv::OpTypeImage: {
      if (!need(inst, 8)) return fail("malformed SPIR-V: image type");
      const Type* sampled = operandType(1);
      // Dimension, depth, arrayed, multisampled, sampled and format follow the sampled type in
      // this order. The checks below narrow the type down to one kind of image.
      uint32_t dim = inst.operand(2), depth = inst.operand(3), arrayed = inst.operand(4), ms = inst.operand(5);
      uint32_t sampledMode = inst.operand(6), format = inst.operand(7);
      if (dim != spv::Dim2D) return fail(std::string("unsupported image dimension ") + spv::DimensionString(dim));
      if (arrayed) return fail("unsupported arrayed image (Texture2DArray)");
      if (ms) return fail("unsupported multisampled image (Texture2DMS)");
      // In SPIR-V, 0 means not a depth image and 2 means no indication, so both pass.
      if (depth == 1) return fail("unsupported depth-comparison image");
      // 1 means the image is used with a sampler, 2 that it is read and written without one, and 0
      // that this is known only at run time.
      if (sampledMode != 1)
        return fail(sampledMode == 2 ? "unsupported storage image (RWTexture2D)" : "unsupported image without sampling mode");
      if (format != spv::ImageFormatUnknown)
        return fail(std::string("unsupported image format ") + spv::ImageFormatString(format));
      if (!sampled || sampled->kind != Type::Float) return fail("unsupported image with a non-float sampled type");
      // No further details are stored, since every image that gets here is a plain 2D float
      // texture.
      t.kind = Type::Image;
      break;
    }
    case spv::OpTypeSampler: t.kind = Type::Sampler; break;
    // The type must be accepted because shader code forms such a value when it joins a texture and
    // a sampler. Variables of this type are refused in declareResource.
    case spv::OpTypeSampledImage: t.kind = Type::SampledImage; t.element = inst.operand(1); break;
    case spv::OpTypeFunction: t.kind = Type::Function; break;
    default: return failOp(inst);
  }
  return true;
}

// Turns a constant into a flat list of words, one per row. The words go both into values_, where
// array lengths and composites read them, and into the program's constant rows. Specialization
// constants take their default value.
bool ModuleAnalysis::declareConstant(const Instruction& inst) {
  if (!need(inst, 2)) return false;
  uint32_t typeId = inst.operand(0), id = inst.operand(1);
  if (!define(id)) return false;
  if (!type(typeId)) return fail("malformed SPIR-V: constant");
  const Type& t = types_[typeId];
  if (t.rows == 0) return fail("unsupported constant of type " + nameOf(typeId));
  Value& v = values_[id];
  v.kind = Value::Rows;
  v.type = typeId;
  v.constant = true;
  switch (inst.opcode) {
    case spv::OpConstantTrue: case spv::OpSpecConstantTrue: v.words = {1}; break;
    case spv::OpConstantFalse: case spv::OpSpecConstantFalse: v.words = {0}; break;
    case spv::OpConstant: case spv::OpSpecConstant:
      if (!need(inst, 3) || t.rows != 1) return fail("malformed SPIR-V: scalar constant");
      v.words = {inst.operand(2)};
      break;
    case spv::OpConstantComposite: case spv::OpSpecConstantComposite:
      for (uint32_t i = 2; i < inst.operandCount(); ++i) {
        uint32_t part = inst.operand(i);
        // Parts must be constants declared earlier, since their words are copied right away.
        if (!validId(part) || !values_[part].constant) return fail("malformed SPIR-V: composite constant part");
        // Nested parts arrive already flattened: a 2 by 2 matrix of columns (1, 2) and (3, 4)
        // becomes the words 1, 2, 3, 4.
        v.words.insert(v.words.end(), values_[part].words.begin(), values_[part].words.end());
      }
      // The row count and the word count must agree, or the rows of later constants would no
      // longer line up with constantWords.
      if (v.words.size() != t.rows) return fail("malformed SPIR-V: composite constant size");
      break;
    // An undefined value reads as zero, which makes results repeatable.
    case spv::OpConstantNull: case spv::OpUndef: v.words.assign(t.rows, 0); break;
    default: return failOp(inst);
  }
  // Rows are handed out in declaration order: with 5 rows in use, a vector of 3 gets row 5 and the
  // next constant row 8. This must be finished before pass 2, which places variables right after
  // the constants.
  v.row = p_.constantRows;
  p_.constantRows += t.rows;
  p_.constantWords.insert(p_.constantWords.end(), v.words.begin(), v.words.end());
  if (p_.constantRows > kMaxRows) return fail("too many constants for the executor's registers");
  return true;
}

}  // namespace gpu::spirv::analysis
