// Translation of conversions between float and integer (executor_convert.cpp);
// conversions that keep the bits are composite moves.
#include "function_translator.h"

namespace gpu::spirv::analysis {

bool FunctionTranslator::translateConvert(const Instruction& inst) {
  auto unary = [&](OpKind k) { return elementwise(inst, k, 1); };
  switch (inst.opcode) {
    case spv::OpConvertFToS: return unary(OpKind::FToS);
    case spv::OpConvertFToU: return unary(OpKind::FToU);
    case spv::OpConvertSToF: return unary(OpKind::SToF);
    case spv::OpConvertUToF: return unary(OpKind::UToF);
    default: return failOp(inst);
  }
}

}  // namespace gpu::spirv::analysis
