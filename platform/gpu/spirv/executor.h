// Execution of a compiled Program over one batch of lanes.  Internal to the
// SPIR-V executor.
//
// W is the number of lanes in a register row: kBatchLanes for vertex and pixel
// shaders, 1 for geometry shaders, which run one primitive at a time.  Each
// instruction family lives in its own executor_*.cpp, instantiated for both
// widths; executor_control.cpp walks the blocks and holds the one dispatch
// switch.
//
// The element-wise families (arith, logic, convert, glsl450) are compiled
// more than once: in namespace baseline for every x86 CPU, and for
// kBatchLanes-wide rows with AVX2 in namespace avx2 and, in the 64-bit build,
// with AVX-512 in namespace avx512 (both without FMA and without contraction,
// so the same floats); GPU_SPIRV_LANE_ISA names the one being compiled.
// laneFamilies() is the set chosen once from the CPU's features.
#pragma once

#ifndef GPU_SPIRV_LANE_ISA
#define GPU_SPIRV_LANE_ISA baseline
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu/core/texture_lanes.h"
#include "program.h"

namespace gpu::spirv {

// What a thread's per-draw state is of: a bindings epoch and a program
// (epoch 0: none yet).
struct DrawKey {
  uint64_t epoch = 0, programId = 0;
  // Whether the state was of another epoch or program; it is of these after.
  bool changeTo(uint64_t e, uint64_t id) {
    if (epoch == e && programId == id) return false;
    epoch = e;
    programId = id;
    return true;
  }
};

// The fetches a thread resolved for one draw's image accesses (by access
// index), for the batches after the first: a draw's bindings do not change,
// so the batches of one bindings epoch and program share them.
struct DrawFetches {
  DrawKey key;                     // what the fetches are of
  std::vector<LaneFetch> fetches;
  std::vector<uint8_t> resolved;   // per access: whether fetches holds it

  // Forgets the fetches unless they are of this epoch and program.
  void keepOnlyFor(uint64_t e, uint64_t id, size_t accesses) {
    if (key.changeTo(e, id)) forget(accesses);
  }
  __attribute__((noinline)) void forget(size_t accesses) {
    fetches.resize(accesses);
    resolved.assign(accesses, 0);
  }
  const LaneFetch& of(uint32_t access, const ImageView& view, const SamplerDesc& sampler) {
    if (!resolved[access]) {
      fetches[access] = LaneFetch(view, sampler);
      resolved[access] = 1;
    }
    return fetches[access];
  }
};

// How a thread runs one draw's fused pairs that divide by a uniform row (by op
// index): the divisor rows hold the same words for every batch of a bindings
// epoch, so their reciprocal test and the step function found at the first
// batch hold for the others.
struct ChainPlan {
  static constexpr uint32_t kMaxRows = 4;
  const void* table = nullptr;       // the build's step functions it is of (nullptr: not resolved)
  void (*rows)() = nullptr;          // the step function, as that build's type
  float bk[kMaxRows], ck[kMaxRows];  // the reciprocals it scales by
};
struct DrawChains {
  DrawKey key;  // what the plans are of
  std::vector<ChainPlan> plans;

  // Forgets the plans unless they are of this epoch and program.
  void keepOnlyFor(uint64_t e, uint64_t id, size_t ops) {
    if (key.changeTo(e, id)) forget(ops);
  }
  __attribute__((noinline)) void forget(size_t ops) { plans.assign(ops, ChainPlan{}); }
};

struct StraightStep;

struct Frame {
  // Row r's W lanes start at rows[r].  The rows of one value are consecutive
  // (row r + 1 at rows[r] + W); inputs and outputs may live in the batch.
  float* const* rows = nullptr;
  const Program* program = nullptr;
  const ShaderBindings* bindings = nullptr;
  uint64_t allMask = 0;   // lanes of the batch
  uint64_t mask = 0;      // lanes running the current block
  bool laneMasksReady = false;
  alignas(64) uint32_t laneMask[kBatchLanes];  // ~0 for a running lane, from mask
  alignas(64) uint8_t laneBytes[kBatchLanes];  // 1 for a running lane, from mask
  uint8_t* discarded = nullptr;                // pixel shaders: per-lane discard flags
  GeometrySink* sink = nullptr;                // geometry shaders
  uint64_t* pending = nullptr;                 // per block: lanes that branched to it
  DrawFetches* fetches = nullptr;              // pixel batches of a bindings epoch: the draw's fetches
  DrawChains* chains = nullptr;                // ... and how its fused pairs divide
  const StraightStep* steps = nullptr;         // a pixel run of a straight program: its ops resolved
  const StraightStep* stepsEnd = nullptr;
  // A pixel run whose batch holds the same fragCoord.y and the rows the last
  // run of the key left: each step runs only its keptRows.
  bool fragCoordYKept = false;
  int emitted = 0;

  bool full() const { return mask == allMask; }
  // Fills laneMask/laneBytes from mask on first use in a block.
  void prepareLaneMasks(int lanes) {
    if (laneMasksReady) return;
    for (int l = 0; l < lanes; ++l) {
      bool on = (mask >> l) & 1u;
      laneMask[l] = on ? ~0u : 0u;
      laneBytes[l] = on ? 1 : 0;
    }
    laneMasksReady = true;
  }
};

template <int W>
inline float* rowF(Frame& f, uint32_t row) { return f.rows[row]; }
template <int W>
inline int32_t* rowI(Frame& f, uint32_t row) { return reinterpret_cast<int32_t*>(f.rows[row]); }
template <int W>
inline uint32_t* rowU(Frame& f, uint32_t row) { return reinterpret_cast<uint32_t*>(f.rows[row]); }

// Copies rows of W lanes, only for the running lanes unless all lanes run.
template <int W>
inline void copyRowsMasked(Frame& f, uint32_t dstRow, uint32_t srcRow, uint32_t rows, uint64_t mask) {
  uint32_t* __restrict dst = rowU<W>(f, dstRow);
  const uint32_t* __restrict src = rowU<W>(f, srcRow);
  if (mask == f.allMask) {
    std::memcpy(dst, src, sizeof(uint32_t) * W * rows);
    return;
  }
  alignas(64) uint32_t m[W];
  for (int l = 0; l < W; ++l) m[l] = ((mask >> l) & 1u) ? ~0u : 0u;
  for (uint32_t r = 0; r < rows; ++r)
    for (int l = 0; l < W; ++l)
      dst[r * W + l] = (src[r * W + l] & m[l]) | (dst[r * W + l] & ~m[l]);
}

using OpFamily = void (*)(const Op&, Frame&);

namespace baseline {
template <int W> void execArith(const Op& op, Frame& f);
OpFamily arithStep(OpKind kind);  // kBatchLanes only, as in every build
bool bindArithStep(StraightStep& step, Frame& f);
template <int W> void execLogic(const Op& op, Frame& f);
template <int W> void execConvert(const Op& op, Frame& f);
template <int W> void execGlsl450(const Op& op, Frame& f);
}  // namespace baseline
namespace avx2 {  // kBatchLanes only
template <int W> void execArith(const Op& op, Frame& f);
OpFamily arithStep(OpKind kind);
bool bindArithStep(StraightStep& step, Frame& f);
template <int W> void execLogic(const Op& op, Frame& f);
template <int W> void execConvert(const Op& op, Frame& f);
template <int W> void execGlsl450(const Op& op, Frame& f);
}  // namespace avx2
namespace avx512 {  // kBatchLanes only, 64-bit build only
template <int W> void execArith(const Op& op, Frame& f);
OpFamily arithStep(OpKind kind);
bool bindArithStep(StraightStep& step, Frame& f);
template <int W> void execLogic(const Op& op, Frame& f);
template <int W> void execConvert(const Op& op, Frame& f);
template <int W> void execGlsl450(const Op& op, Frame& f);
}  // namespace avx512

struct LaneFamilies {
  OpFamily arith, logic, convert, glsl450;
  OpFamily (*arithStep)(OpKind);  // what runs an arith op of this kind: its own path, or arith
  bool (*bindArith)(StraightStep&, Frame&);  // binds an arith step of a pixel run (bindPixelSteps)
};
// The element-wise families for kBatchLanes-wide rows, picked on first use
// from the CPU's features (lane_isa.cpp; useLaneIsa in program_options.h).
const LaneFamilies& laneFamilies();

template <int W> void execComposite(const Op& op, Frame& f);
template <int W> void execMemory(const Op& op, Frame& f);
template <int W> void execDerivative(const Op& op, Frame& f);
template <int W> void execImage(const Op& op, Frame& f);
template <int W> void execGeometry(const Op& op, Frame& f);
OpFamily imageStep(OpKind kind);  // kBatchLanes: sampling's own path, or execImage

// An op of a straight program and what runs it for kBatchLanes-wide rows,
// looked up once for a thread's run of a draw rather than at every batch: the
// op's own path where its family has one (sums, products, fused pairs,
// sampling), else its family's entry, of the builds chosen when resolved.
struct StraightStep {
  OpFamily run;
  const Op* op;
  // Set by bindPixelSteps for one pixel run (its rows and bindings, which hold
  // for the run's batches): what runs the step then, with the rows and the
  // resolved numbers below instead of looking them up at every batch.
  void (*bound)(const StraightStep&, Frame&) = nullptr;
  const void* with = nullptr;  // what the step was bound to (a draw's fetch)
  const float* in[3] = {};
  float* out = nullptr;
  float k[2][ChainPlan::kMaxRows] = {};  // a fused pair's reciprocals
  // A sample's block guess (LaneFetch::fetchBlockGuessing), carried from batch
  // to batch of the run: the steps are the thread's own.
  mutable lanes::BlockGuess guess;
  // Leading rows of the op that still run when the frame keeps fragCoord.y
  // (rowsToRunWithYKept): 0 skips the step; a bound pair runs just these.
  uint32_t keptRows = 0;
};
void resolveStraightSteps(const Program& program, std::vector<StraightStep>& steps);

// Binds the steps that can be to f's rows and bindings (a pixel run's, set up
// with its uniform results in place); the others keep their op's path.
void bindPixelSteps(Frame& f, std::vector<StraightStep>& steps);
bool bindSample(StraightStep& step, Frame& f);  // executor_image.cpp

// Runs the program's blocks from the entry with f.allMask lanes.
template <int W> void execute(Frame& f);

// A straight program's resolved steps from f.steps up to end (a pixel run's,
// with f.steps set): what execute runs for them.
void executeSteps(Frame& f, const StraightStep* end);

// Runs a straight list of ops with f.mask lanes (the program's uniform ops).
template <int W> void executeOps(const Op* ops, size_t count, Frame& f);

// Ends the process with a message: an op reached a family that does not execute
// it (analysis and execution disagree; never a shader's fault).
[[noreturn]] void unexpectedOp(const char* family, OpKind kind);

// Marks a loop over the lanes of distinct rows: results never overlap their
// operands (every SSA value has rows of its own), so the compiler may vectorise
// without checking for overlap at run time.
#define GPU_SPIRV_LANES _Pragma("GCC ivdep")
// Not unrolled: unrolled, a build may commute some adds and multiplies, which
// picks the other NaN of two (spirv_lane_isa_test).  The loops of 64-lane rows
// that are unrolled (FMul, fused pairs) write their operations out in order
// (lane_vector.h).

// Element-wise helpers shared by the families.  Operands with step 0 are
// broadcast rows.  One copy per instruction set: the instantiations of the
// builds must never be merged by the linker.
namespace GPU_SPIRV_LANE_ISA {

template <int W, class T, class R, class F>
inline void unaryRows(const Op& op, Frame& f, F fn) {
  R* __restrict d = reinterpret_cast<R*>(rowF<W>(f, op.dst));
  const T* __restrict a = reinterpret_cast<const T*>(rowF<W>(f, op.a));
  for (uint32_t r = 0; r < op.rows; ++r) {
    const T* ar = a + r * op.aStep * W;
    R* dr = d + r * W;
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) dr[l] = fn(ar[l]);
  }
}

template <int W, class T, class R, class F>
inline void binaryRows(const Op& op, Frame& f, F fn) {
  R* __restrict d = reinterpret_cast<R*>(rowF<W>(f, op.dst));
  const T* __restrict a = reinterpret_cast<const T*>(rowF<W>(f, op.a));
  const T* __restrict b = reinterpret_cast<const T*>(rowF<W>(f, op.b));
  for (uint32_t r = 0; r < op.rows; ++r) {
    const T* __restrict ar = a + r * op.aStep * W;
    const T* __restrict br = b + r * op.bStep * W;
    R* __restrict dr = d + r * W;
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) dr[l] = fn(ar[l], br[l]);
  }
}

template <int W, class T, class F>
inline void ternaryRows(const Op& op, Frame& f, F fn) {
  T* __restrict d = reinterpret_cast<T*>(rowF<W>(f, op.dst));
  const T* __restrict a = reinterpret_cast<const T*>(rowF<W>(f, op.a));
  const T* __restrict b = reinterpret_cast<const T*>(rowF<W>(f, op.b));
  const T* __restrict c = reinterpret_cast<const T*>(rowF<W>(f, op.c));
  for (uint32_t r = 0; r < op.rows; ++r) {
    const T* __restrict ar = a + r * op.aStep * W;
    const T* __restrict br = b + r * op.bStep * W;
    const T* __restrict cr = c + r * op.cStep * W;
    T* __restrict dr = d + r * W;
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) dr[l] = fn(ar[l], br[l], cr[l]);
  }
}

}  // namespace GPU_SPIRV_LANE_ISA

#ifdef GPU_SPIRV_WIDE_ONLY  // the AVX2 and AVX-512 builds of a family: wide rows only
#define GPU_SPIRV_INSTANTIATE(fn) template void fn<kBatchLanes>(const Op&, Frame&);
#else
#define GPU_SPIRV_INSTANTIATE(fn)                      \
  template void fn<kBatchLanes>(const Op&, Frame&);    \
  template void fn<1>(const Op&, Frame&);
#endif

}  // namespace gpu::spirv
