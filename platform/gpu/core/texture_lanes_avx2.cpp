// The lane-group fetch for CPUs with AVX2: groups of 8 lanes at once.  Built with
// -mavx2 and no contraction into fused multiply-adds; entered only after the CPU
// check in texture_lanes.cpp.
#include "simd8.h"
#include "texture_lanes_kernels.h"

namespace gpu {
namespace lanes {
namespace avx2 {

namespace V = gpu::simd8;

#include "texture_lanes_avx2_isa.h"

using Isa = Avx2Isa;

}  // namespace avx2
}  // namespace lanes
}  // namespace gpu

#define GPU_LANES_NAMESPACE avx2
#include "texture_lanes_body.h"

namespace gpu {
namespace lanes {

namespace {
constexpr Kernels kAvx2Kernels{avx2::kLanes, avx2::kernelTable<false>(), avx2::kernelTable<true>()};
}

const Kernels& avx2Kernels() { return kAvx2Kernels; }

}  // namespace lanes
}  // namespace gpu
