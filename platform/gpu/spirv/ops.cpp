// Names of the executor's ops, for diagnostics.
#include "ops.h"

#include <cstddef>

namespace gpu::spirv {

// Names are stringized from the same list that defines the enum, so index and name stay in step;
// Count or a larger value yields "(invalid op)".
const char* opKindName(OpKind kind) {
  static const char* const kNames[] = {
#define GPU_SPIRV_OP_NAME(name, operands) #name,
      GPU_SPIRV_OPS(GPU_SPIRV_OP_NAME)
#undef GPU_SPIRV_OP_NAME
  };
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(OpKind::Count));
  size_t index = static_cast<size_t>(kind);
  return index < static_cast<size_t>(OpKind::Count) ? kNames[index] : "(invalid op)";
}

}  // namespace gpu::spirv
