// Translation of derivatives: differences within 2x2 quads, pixel shaders
// only (executor_derivative.cpp).
#include "function_translator.h"

namespace gpu::spirv::analysis {

// Maps derivative instructions to elementwise ops of one operand and fails outside pixel shaders,
// the one stage accepted here.
bool FunctionTranslator::translateDerivative(const Instruction& inst) {
  auto unary = [&](OpKind k) { return elementwise(inst, k, 1); };
  if (p_.stage != ShaderStage::Pixel) return failOp(inst, "outside a pixel shader");
  switch (inst.opcode) {
    // SPIR-V leaves the precision of the plain form to the implementation; here it shares the
    // coarse op, as OpDPdy and OpFwidth do.
    case spv::OpDPdx: case spv::OpDPdxCoarse: return unary(OpKind::DPdxCoarse);
    case spv::OpDPdy: case spv::OpDPdyCoarse: return unary(OpKind::DPdyCoarse);
    case spv::OpFwidth: case spv::OpFwidthCoarse: return unary(OpKind::FwidthCoarse);
    case spv::OpDPdxFine: return unary(OpKind::DPdxFine);
    case spv::OpDPdyFine: return unary(OpKind::DPdyFine);
    case spv::OpFwidthFine: return unary(OpKind::FwidthFine);
    default: return failOp(inst);
  }
}

}  // namespace gpu::spirv::analysis
