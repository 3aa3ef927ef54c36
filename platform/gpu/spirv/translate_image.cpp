// Translation of images: texture and sampler handles, sampling, fetches and
// queries, each op with its access in the Program's image table
// (executor_image.cpp).
#include "function_translator.h"

namespace gpu::spirv::analysis {

// Translates image instructions in two groups. OpSampledImage and OpImage only combine or split
// handles: they record texture and sampler slots in the value and emit nothing. Samples, fetches
// and queries gather their slots, coordinate and level of detail in an ImageAccess, append it to
// the Program's image table and emit an op whose aux is its index there. The handles must have
// been set up earlier by loads from resource variables or by the two handle instructions.
bool FunctionTranslator::translateImage(const Instruction& inst) {
  uint32_t typeId = inst.operand(0), id = inst.operand(1);
  if (!need(inst, 3) || !validId(id)) return fail("malformed SPIR-V: " + opName(inst.opcode));
  uint32_t handle = inst.operand(2);
  if (!validId(handle)) return fail("malformed SPIR-V: image operand");
  const Value& h = values_[handle];
  Value& v = values_[id];
  switch (inst.opcode) {
    case spv::OpSampledImage: {
      if (!need(inst, 4) || !validId(inst.operand(3))) return fail("malformed SPIR-V: OpSampledImage");
      const Value& s = values_[inst.operand(3)];
      if (h.kind != Value::Texture || s.kind != Value::Sampler)
        return fail("unsupported OpSampledImage operands (textures and samplers must come from variables)");
      // The pair exists at translation time alone; a later sample reads both slots from this
      // value.
      v.kind = Value::SampledImage; v.type = typeId; v.textureSlot = h.textureSlot; v.samplerSlot = s.samplerSlot;
      return true;
    }
    case spv::OpImage:
      if (h.kind != Value::SampledImage) return fail("malformed SPIR-V: OpImage operand");
      v.kind = Value::Texture; v.type = typeId; v.textureSlot = h.textureSlot;
      return true;
    default: break;
  }
  ImageAccess a;
  a.textureSlot = h.textureSlot;
  a.samplerSlot = h.samplerSlot;
  bool sampling = inst.opcode == spv::OpImageSampleImplicitLod || inst.opcode == spv::OpImageSampleExplicitLod;
  // Sampling needs a texture with a sampler, while fetches and queries take the bare texture; a
  // combined handle reaches them through OpImage.
  if (sampling ? h.kind != Value::SampledImage : h.kind != Value::Texture)
    return fail("unsupported image operand of " + opName(inst.opcode));
  OpKind kind = OpKind::ImageSample;
  uint32_t resultRows = 4;
  uint32_t next = 3;
  switch (inst.opcode) {
    case spv::OpImageSampleImplicitLod:
      // The implicit level comes from derivatives across neighbouring pixels, which other stages
      // do not have.
      if (p_.stage != ShaderStage::Pixel) return fail("implicit-LOD sampling outside a pixel shader");
      a.implicitLod = true;
      break;
    case spv::OpImageSampleExplicitLod: break;
    case spv::OpImageFetch: kind = OpKind::ImageFetch; break;
    case spv::OpImageQuerySizeLod: case spv::OpImageQuerySize:
      // Two rows, width and height, so size queries with another number of components are refused
      // below.
      kind = OpKind::ImageQuerySize; resultRows = 2; break;
    case spv::OpImageQueryLevels: kind = OpKind::ImageQueryLevels; resultRows = 1; break;
    default: return failOp(inst);
  }
  if (kind == OpKind::ImageSample || kind == OpKind::ImageFetch) {
    if (!need(inst, 4)) return false;
    const Value* coord = rowsValue(inst.operand(3));
    if (!coord) return false;
    if (rowsOf(coord->type) < 2) return fail("malformed SPIR-V: image coordinate");
    a.coordinate = coord->row;
    next = 4;
    if (inst.operandCount() > next && !imageOperands(inst, next, a)) return false;
    // An explicit sample has nothing to choose its level from unless the operands supplied a Lod
    // or gradients.
    if (kind == OpKind::ImageSample && !a.implicitLod && !a.hasLod && !a.hasGrad)
      return fail("malformed SPIR-V: explicit-LOD sampling without Lod or Grad");
  } else if (inst.opcode == spv::OpImageQuerySizeLod) {
    if (!need(inst, 4)) return false;
    const Value* lod = rowsValue(inst.operand(3));
    if (!lod) return false;
    a.hasLod = true;
    a.lod = lod->row;
  }
  if (rowsOf(typeId) != resultRows) return fail("unsupported result type of " + opName(inst.opcode));
  Def d = beginDef(id, typeId);
  Op op{kind};
  op.dst = d.row;
  op.rows = static_cast<uint16_t>(resultRows);
  // The index is taken before the push, so it is that of the entry about to be added: 0 for the
  // first access.
  op.aux = static_cast<uint32_t>(p_.images.size());
  p_.images.push_back(a);
  emit(op);
  endDef(d);
  return true;
}

// The optional image operands from operand next on: a mask, then the rows of
// each operand it names.
bool FunctionTranslator::imageOperands(const Instruction& inst, uint32_t next, ImageAccess& a) {
  uint32_t mask = inst.operand(next++);
  const uint32_t known = spv::ImageOperandsBiasMask | spv::ImageOperandsLodMask | spv::ImageOperandsGradMask;
  if (mask & ~known) {
    uint32_t bit = mask & ~known;
    // Keeps the lowest unsupported bit, so that the message names one operand: 0x28 becomes 0x8,
    // whose shift is 3.
    bit &= ~(bit - 1);
    int shift = __builtin_ctz(bit);
    return fail(std::string("unsupported image operand ") + spv::ImageOperandsString(shift) + " of " +
                opName(inst.opcode));
  }
  // Takes the next operand and moves on, so the calls below must come in the order in which the
  // operands are stored.
  auto operandRow = [&](uint32_t& row) {
    if (next >= inst.operandCount()) return fail("malformed SPIR-V: missing image operand");
    const Value* ov = rowsValue(inst.operand(next++));
    if (!ov) return false;
    row = ov->row;
    return true;
  };
  // Operands follow the mask in ascending bit order, and Grad takes two. A mask of 5, Bias and
  // Grad, is followed by bias, gradX and gradY; reordering these tests would mix them up.
  if (mask & spv::ImageOperandsBiasMask) {
    if (!a.implicitLod) return fail("malformed SPIR-V: Bias without implicit LOD");
    a.hasBias = true;
    if (!operandRow(a.bias)) return false;
  }
  if (mask & spv::ImageOperandsLodMask) {
    a.hasLod = true;
    if (!operandRow(a.lod)) return false;
  }
  if (mask & spv::ImageOperandsGradMask) {
    a.hasGrad = true;
    if (!operandRow(a.gradX) || !operandRow(a.gradY)) return false;
  }
  return true;
}

}  // namespace gpu::spirv::analysis
