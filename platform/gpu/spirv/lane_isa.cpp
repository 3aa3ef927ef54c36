// Which build of the element-wise families runs kBatchLanes-wide rows: the
// widest the CPU has (AVX-512, which only the 64-bit build holds, then AVX2),
// else the baseline (SSE2) one.  All give the same bits: the wide builds are
// compiled without FMA and without contraction, and every family's lane
// operation is the same C++ in each.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "executor.h"
#include "program_options.h"

namespace gpu::spirv {

namespace {

const LaneFamilies kBaseline = {baseline::execArith<kBatchLanes>, baseline::execLogic<kBatchLanes>,
                                baseline::execConvert<kBatchLanes>, baseline::execGlsl450<kBatchLanes>, baseline::arithStep,
                                baseline::bindArithStep};
const LaneFamilies kAvx2 = {avx2::execArith<kBatchLanes>, avx2::execLogic<kBatchLanes>,
                            avx2::execConvert<kBatchLanes>, avx2::execGlsl450<kBatchLanes>, avx2::arithStep,
                            avx2::bindArithStep};
#ifdef GPU_SPIRV_HAS_AVX512_BUILD
const LaneFamilies kAvx512 = {avx512::execArith<kBatchLanes>, avx512::execLogic<kBatchLanes>,
                              avx512::execConvert<kBatchLanes>, avx512::execGlsl450<kBatchLanes>, avx512::arithStep,
                              avx512::bindArithStep};
#endif

// The build of isa, or nullptr when this CPU or this build lacks it.
const LaneFamilies* familiesOf(LaneIsa isa) {
  __builtin_cpu_init();
  switch (isa) {
    case LaneIsa::Baseline: return &kBaseline;
    case LaneIsa::Avx2: return __builtin_cpu_supports("avx2") ? &kAvx2 : nullptr;
    case LaneIsa::Avx512:
#ifdef GPU_SPIRV_HAS_AVX512_BUILD
      if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
          __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq"))
        return &kAvx512;
#endif
      return nullptr;
  }
  return nullptr;
}

std::atomic<const LaneFamilies*> chosen{nullptr};

// QUENDLE_LANE_ISA=baseline, avx2 or avx512 caps the start-up choice, so a
// whole run (the tests, a benchmark) can be made with a narrower build.
LaneIsa widestAllowed() {
  const char* cap = std::getenv("QUENDLE_LANE_ISA");
  if (!cap) return LaneIsa::Avx512;
  if (!std::strcmp(cap, "baseline")) return LaneIsa::Baseline;
  if (!std::strcmp(cap, "avx2")) return LaneIsa::Avx2;
  return LaneIsa::Avx512;
}

}  // namespace

const LaneFamilies& laneFamilies() {
  const LaneFamilies* families = chosen.load(std::memory_order_relaxed);
  if (!families) {
    const LaneIsa widest = widestAllowed();
    for (LaneIsa isa : {LaneIsa::Avx512, LaneIsa::Avx2, LaneIsa::Baseline})
      if (isa <= widest && (families = familiesOf(isa))) break;
    chosen.store(families, std::memory_order_relaxed);
  }
  return *families;
}

bool useLaneIsa(LaneIsa isa) {
  const LaneFamilies* families = familiesOf(isa);
  if (!families) return false;
  chosen.store(families, std::memory_order_relaxed);
  return true;
}

LaneIsa laneIsaInUse() {
  const LaneFamilies* families = &laneFamilies();
  for (LaneIsa isa : {LaneIsa::Avx512, LaneIsa::Avx2})
    if (families == familiesOf(isa)) return isa;
  return LaneIsa::Baseline;
}

const char* laneIsaName(LaneIsa isa) {
  switch (isa) {
    case LaneIsa::Baseline: return "baseline";
    case LaneIsa::Avx2: return "AVX2";
    case LaneIsa::Avx512: return "AVX-512";
  }
  return "?";
}

}  // namespace gpu::spirv
