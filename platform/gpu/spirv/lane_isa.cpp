// Which build of the element-wise families runs kBatchLanes-wide rows: the
// AVX2 one on CPUs that have AVX2, else the baseline (SSE2) one.  Both give
// the same bits: AVX2 is compiled without FMA and without contraction, and
// every family's lane operation is the same C++ in both.
#include <atomic>

#include "executor.h"
#include "program_options.h"

namespace gpu::spirv {

namespace {

const LaneFamilies kBaseline = {baseline::execArith<kBatchLanes>, baseline::execLogic<kBatchLanes>,
                                baseline::execConvert<kBatchLanes>, baseline::execGlsl450<kBatchLanes>};
const LaneFamilies kAvx2 = {avx2::execArith<kBatchLanes>, avx2::execLogic<kBatchLanes>,
                            avx2::execConvert<kBatchLanes>, avx2::execGlsl450<kBatchLanes>};

bool cpuHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

std::atomic<const LaneFamilies*> chosen{nullptr};

}  // namespace

const LaneFamilies& laneFamilies() {
  const LaneFamilies* families = chosen.load(std::memory_order_relaxed);
  if (!families) {
    families = cpuHasAvx2() ? &kAvx2 : &kBaseline;
    chosen.store(families, std::memory_order_relaxed);
  }
  return *families;
}

bool useLaneIsa(LaneIsa isa) {
  if (isa == LaneIsa::Avx2 && !cpuHasAvx2()) return false;
  chosen.store(isa == LaneIsa::Avx2 ? &kAvx2 : &kBaseline, std::memory_order_relaxed);
  return true;
}

LaneIsa laneIsaInUse() { return &laneFamilies() == &kAvx2 ? LaneIsa::Avx2 : LaneIsa::Baseline; }

}  // namespace gpu::spirv
