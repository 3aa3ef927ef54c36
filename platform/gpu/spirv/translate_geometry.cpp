// Translation of geometry output: vertices and primitive ends, geometry
// shaders only (executed in executor_control.cpp).
#include "function_translator.h"

namespace gpu::spirv::analysis {

bool FunctionTranslator::translateGeometry(const Instruction& inst) {
  if (p_.stage != ShaderStage::Geometry) return failOp(inst, "outside a geometry shader");
  Op op{inst.opcode == spv::OpEmitVertex ? OpKind::EmitVertex : OpKind::EndPrimitive};
  emit(op);
  return true;
}

}  // namespace gpu::spirv::analysis
