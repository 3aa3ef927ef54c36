// Float and integer arithmetic and the matrix products.
#include <array>
#include <climits>
#include <cmath>
#include <utility>

#include "executor.h"
#include "lane_vector.h"

namespace gpu::spirv::GPU_SPIRV_LANE_ISA {

namespace {

// Division never traps: a zero divisor gives all bits set (as the unsigned
// divide does on Direct3D hardware), and INT_MIN / -1 gives INT_MIN.
inline int32_t safeSDiv(int32_t a, int32_t b) {
  if (b == 0) return -1;
  if (a == INT_MIN && b == -1) return INT_MIN;
  return a / b;
}
inline int32_t safeSRem(int32_t a, int32_t b) {
  if (b == 0 || (a == INT_MIN && b == -1)) return 0;
  return a % b;
}
inline int32_t safeSMod(int32_t a, int32_t b) {
  int32_t r = safeSRem(a, b);
  return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

template <int W>
void dot(const Op& op, Frame& f) {
  float* __restrict d = rowF<W>(f, op.dst);
  const float* __restrict a = rowF<W>(f, op.a);
  const float* __restrict b = rowF<W>(f, op.b);
  GPU_SPIRV_LANES
  for (int l = 0; l < W; ++l) d[l] = a[l] * b[l];
  for (uint32_t k = 1; k < op.aux; ++k)
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) d[l] += a[k * W + l] * b[k * W + l];
}

// Matrices are columns of rows: element (column c, row r) of an R-row matrix is row c * R + r.
template <int W>
void matrixTimesVector(const Op& op, Frame& f) {
  uint32_t cols = op.aux & 0xFF, rows = (op.aux >> 8) & 0xFF;
  float* __restrict d = rowF<W>(f, op.dst);
  const float* __restrict m = rowF<W>(f, op.a);
  const float* __restrict v = rowF<W>(f, op.b);
  for (uint32_t r = 0; r < rows; ++r) {
    float* __restrict dr = d + r * W;
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) dr[l] = m[r * W + l] * v[l];
    for (uint32_t c = 1; c < cols; ++c)
      GPU_SPIRV_LANES
      for (int l = 0; l < W; ++l) dr[l] += m[(c * rows + r) * W + l] * v[c * W + l];
  }
}

template <int W>
void vectorTimesMatrix(const Op& op, Frame& f) {
  uint32_t cols = op.aux & 0xFF, rows = (op.aux >> 8) & 0xFF;
  float* __restrict d = rowF<W>(f, op.dst);
  const float* __restrict v = rowF<W>(f, op.a);
  const float* __restrict m = rowF<W>(f, op.b);
  for (uint32_t c = 0; c < cols; ++c) {
    float* __restrict dc = d + c * W;
    const float* __restrict mc = m + c * rows * W;
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) dc[l] = v[l] * mc[l];
    for (uint32_t r = 1; r < rows; ++r)
      GPU_SPIRV_LANES
      for (int l = 0; l < W; ++l) dc[l] += v[r * W + l] * mc[r * W + l];
  }
}

// aux: rows of A | columns of A (= rows of B) << 8 | columns of B << 16.
template <int W>
void matrixTimesMatrix(const Op& op, Frame& f) {
  uint32_t rows = op.aux & 0xFF, inner = (op.aux >> 8) & 0xFF, cols = (op.aux >> 16) & 0xFF;
  float* __restrict d = rowF<W>(f, op.dst);
  const float* __restrict a = rowF<W>(f, op.a);
  const float* __restrict b = rowF<W>(f, op.b);
  for (uint32_t c = 0; c < cols; ++c)
    for (uint32_t r = 0; r < rows; ++r) {
      float* __restrict dr = d + (c * rows + r) * W;
      GPU_SPIRV_LANES
      for (int l = 0; l < W; ++l) dr[l] = a[r * W + l] * b[(c * inner) * W + l];
      for (uint32_t k = 1; k < inner; ++k)
        GPU_SPIRV_LANES
        for (int l = 0; l < W; ++l) dr[l] += a[(k * rows + r) * W + l] * b[(c * inner + k) * W + l];
    }
}

// aux: columns | rows << 8 of the source.
template <int W>
void transpose(const Op& op, Frame& f) {
  uint32_t cols = op.aux & 0xFF, rows = (op.aux >> 8) & 0xFF;
  float* __restrict d = rowF<W>(f, op.dst);
  const float* __restrict m = rowF<W>(f, op.a);
  for (uint32_t c = 0; c < cols; ++c)
    for (uint32_t r = 0; r < rows; ++r)
      std::memcpy(d + (r * cols + c) * W, m + (c * rows + r) * W, sizeof(float) * W);
}

// aux: rows (of the column vector a) | columns (of the row vector b) << 8.
template <int W>
void outerProduct(const Op& op, Frame& f) {
  uint32_t rows = op.aux & 0xFF, cols = (op.aux >> 8) & 0xFF;
  float* __restrict d = rowF<W>(f, op.dst);
  const float* __restrict a = rowF<W>(f, op.a);
  const float* __restrict b = rowF<W>(f, op.b);
  for (uint32_t c = 0; c < cols; ++c)
    for (uint32_t r = 0; r < rows; ++r)
      GPU_SPIRV_LANES
      for (int l = 0; l < W; ++l) d[(c * rows + r) * W + l] = a[r * W + l] * b[c * W + l];
}

// Division by a row holding one value d in every lane.  When d is a power of
// two whose reciprocal is a normal float, x / d and x * (1 / d) are the same
// exact value for every x (so they round, overflow, underflow and flush
// alike, and give the same NaNs); then the row is multiplied.  Any other d
// divides.
inline bool exactReciprocal(float d, float& reciprocal) {
  uint32_t bits;
  std::memcpy(&bits, &d, 4);
  uint32_t exponent = (bits >> 23) & 0xFF;
  if ((bits & 0x7FFFFFu) != 0 || exponent < 1 || exponent > 253) return false;
  uint32_t r = (bits & 0x80000000u) | ((254u - exponent) << 23);
  std::memcpy(&reciprocal, &r, 4);
  return true;
}

template <int W>
void divideByUniform(const Op& op, Frame& f) {
  float* __restrict d = rowF<W>(f, op.dst);
  const float* __restrict a = rowF<W>(f, op.a);
  const float* __restrict b = rowF<W>(f, op.b);
  for (uint32_t r = 0; r < op.rows; ++r) {
    const float* __restrict ar = a + r * op.aStep * W;
    const float* __restrict br = b + r * op.bStep * W;
    float* __restrict dr = d + r * W;
    float reciprocal;
    if (exactReciprocal(br[0], reciprocal)) {
      GPU_SPIRV_LANES
      for (int l = 0; l < W; ++l) dr[l] = ar[l] * reciprocal;
    } else {
      GPU_SPIRV_LANES
      for (int l = 0; l < W; ++l) dr[l] = ar[l] / br[l];
    }
  }
}

// FAdd and FMul of 64-lane rows, each row a run of whole vectors with no
// counter.  The step keeps its operands' order (lane_vector.h): of two NaNs it
// gives the first operand's in every build, as a fused pair's steps do.
template <int W, LaneVector (*Step)(LaneVector, LaneVector)>
void inOrderRows(const Op& op, Frame& f) {
  constexpr int kStep = kVectorLanes;
  static_assert(W % kStep == 0, "whole vectors per row");
  // The op's fields are read once: the stores could alias them for the compiler.
  const size_t aStride = size_t(op.aStep) * W, bStride = size_t(op.bStep) * W;
  const float* ar = rowF<W>(f, op.a);
  const float* br = rowF<W>(f, op.b);
  float* dr = rowF<W>(f, op.dst);
  float* const end = dr + size_t(op.rows) * W;
  for (; dr != end; ar += aStride, br += bStride, dr += W) {
#pragma GCC unroll 16
    for (int l = 0; l < W; l += kStep) storeVector(dr + l, Step(loadVector(ar + l), loadVector(br + l)));
  }
}

// A fused pair of float ops (FChain).  Each step is the same single-precision
// operation its own op would do, in the same order (no contraction in any
// build, sums and products with their operands as written), so only the store
// of the first result is saved.
constexpr int kChainScale = 4;  // a uniform division turned into a multiply by its exact reciprocal
constexpr int kChainKinds = 5;

template <int K>
inline float chainStep(float x, float y, float k) {
  if constexpr (K == kChainAdd) return x + y;
  else if constexpr (K == kChainSub) return x - y;
  else if constexpr (K == kChainMul) return x * y;
  else if constexpr (K == kChainDiv) return x / y;
  else return x * k;
}

template <int K>
inline LaneVector chainStep(LaneVector x, LaneVector y, LaneVector k) {
  if constexpr (K == kChainAdd) return addInOrder(x, y);
  else if constexpr (K == kChainSub) return subtract(x, y);
  else if constexpr (K == kChainMul) return multiplyInOrder(x, y);
  else if constexpr (K == kChainDiv) return divide(x, y);
  else return multiplyInOrder(x, k);
}

struct ChainOperands {
  const float* a;
  const float* b;
  const float* c;
  float* d;
  uint32_t aStep, bStep, cStep;
};

// Rows begin .. end - 1 of a chain whose steps are F and G on every one of
// them; bk and ck hold the reciprocals of those rows' scales (read only when a
// step scales).
using ChainRowsFn = void (*)(const ChainOperands&, uint32_t begin, uint32_t end, const float* bk, const float* ck);

template <int W, int F, int G, bool Right>
__attribute__((always_inline)) inline void chainRowsBody(const ChainOperands& x, uint32_t begin, uint32_t end,
                                                         const float* bk, const float* ck) {
  const size_t aStride = x.aStep * W, bStride = x.bStep * W, cStride = x.cStep * W;
  const float* ar = x.a + begin * aStride;
  const float* br = x.b + begin * bStride;
  const float* cr = x.c + begin * cStride;
  float* dr = x.d + begin * W;
  for (uint32_t i = 0; i < end - begin; ++i, ar += aStride, br += bStride, cr += cStride, dr += W) {
    const float bs = F == kChainScale ? bk[i] : 0.0f;
    const float cs = G == kChainScale ? ck[i] : 0.0f;
    if constexpr (W % kVectorLanes == 0) {  // whole vectors, unrolled: no counter
      const LaneVector bv = broadcastVector(bs), cv = broadcastVector(cs);
#pragma GCC unroll 16
      for (int l = 0; l < W; l += kVectorLanes) {
        const LaneVector t = chainStep<F>(loadVector(ar + l), loadVector(br + l), bv);
        const LaneVector c = loadVector(cr + l);
        storeVector(dr + l, Right ? chainStep<G>(c, t, cv) : chainStep<G>(t, c, cv));
      }
    } else {
      const float* __restrict al = ar;
      const float* __restrict bl = br;
      const float* __restrict cl = cr;
      float* __restrict dl = dr;
      GPU_SPIRV_LANES
      for (int l = 0; l < W; ++l) {
        float t = chainStep<F>(al[l], bl[l], bs);
        dl[l] = Right ? chainStep<G>(cl[l], t, cs) : chainStep<G>(t, cl[l], cs);
      }
    }
  }
}

template <int W, int F, int G, bool Right>
void chainRows(const ChainOperands& x, uint32_t begin, uint32_t end, const float* bk, const float* ck) {
  chainRowsBody<W, F, G, Right>(x, begin, end, bk, ck);
}

// A pair bound to a pixel run, run from its step: its rows, step function and
// reciprocals are the step's, so the operands never go through the stack.
template <int W, int F, int G, bool Right>
void boundChainRows(const StraightStep& s, Frame& f) {
  const Op& op = *s.op;
  const ChainOperands x{s.in[0], s.in[1], s.in[2], s.out, op.aStep, op.bStep, op.cStep};
  chainRowsBody<W, F, G, Right>(x, 0, f.fragCoordYKept ? s.keptRows : op.rows, s.k[0], s.k[1]);
}

// Every pair of steps, by (first * kChainKinds + second) * 2 + right; a scale
// is never the fused value's right side.
constexpr int kChainPairs = kChainKinds * kChainKinds * 2;
template <int I>
struct ChainPair {
  static constexpr int F = I / (2 * kChainKinds), G = (I / 2) % kChainKinds;
  static constexpr bool Right = I % 2 && G != kChainScale;
};

template <int W, int... I>
constexpr std::array<ChainRowsFn, sizeof...(I)> chainRowsTable(std::integer_sequence<int, I...>) {
  return {chainRows<W, ChainPair<I>::F, ChainPair<I>::G, ChainPair<I>::Right>...};
}

using BoundStepFn = void (*)(const StraightStep&, Frame&);

template <int W, int... I>
constexpr std::array<BoundStepFn, sizeof...(I)> boundChainRowsTable(std::integer_sequence<int, I...>) {
  return {boundChainRows<W, ChainPair<I>::F, ChainPair<I>::G, ChainPair<I>::Right>...};
}

template <int W>
constexpr std::array<ChainRowsFn, kChainPairs> kChainRows =
    chainRowsTable<W>(std::make_integer_sequence<int, kChainPairs>{});

template <int W>
constexpr std::array<BoundStepFn, kChainPairs> kBoundChainRows =
    boundChainRowsTable<W>(std::make_integer_sequence<int, kChainPairs>{});

template <int W>
inline ChainOperands chainOperands(const Op& op, Frame& f) {
  return {rowF<W>(f, op.a), rowF<W>(f, op.b), rowF<W>(f, op.c), rowF<W>(f, op.dst), op.aStep, op.bStep, op.cStep};
}

template <int W>
__attribute__((noinline)) void chainResolving(const Op& op, Frame& f);

// The steps are looked up once per op; a uniform divisor's rows are tested for
// an exact reciprocal and the rows run in stretches that scale alike (all of
// them, for divisors such as a texture's power-of-two size).  In the batches of
// a bindings epoch, a pair whose rows ran as one stretch runs as the first
// batch found: that and a pair without uniform divisors are taken here, with
// a small frame; the rest in chainResolving.  Not inlined: its stack frame
// would be every op's in execArith.
template <int W>
__attribute__((noinline)) void chain(const Op& op, Frame& f) {
  const uint32_t aux = op.aux;
  if (!(aux & (kChainFirstUniformDivisor | kChainSecondUniformDivisor))) {
    const int first = aux & 3, second = (aux >> kChainSecondShift) & 3, right = (aux & kChainIntoRight) ? 1 : 0;
    kChainRows<W>[(first * kChainKinds + second) * 2 + right](chainOperands<W>(op, f), 0, op.rows, nullptr, nullptr);
    return;
  }
  if (f.chains) {
    const size_t index = static_cast<size_t>(&op - f.program->ops.data());  // the block ops' own
    const std::vector<ChainPlan>& plans = f.chains->plans;
    // A plan is made only for rows <= ChainPlan::kMaxRows.
    if (index < plans.size() && plans[index].table == &kChainRows<W>) {
      const ChainPlan& plan = plans[index];
      reinterpret_cast<ChainRowsFn>(plan.rows)(chainOperands<W>(op, f), 0, op.rows, plan.bk, plan.ck);
      return;
    }
  }
  chainResolving<W>(op, f);
}

template <int W>
void chainResolving(const Op& op, Frame& f) {
  const int first = op.aux & 3, second = (op.aux >> kChainSecondShift) & 3;
  const int right = (op.aux & kChainIntoRight) ? 1 : 0;
  const ChainOperands x = chainOperands<W>(op, f);
  const uint32_t rows = op.rows;
  const bool firstUniform = op.aux & kChainFirstUniformDivisor, secondUniform = op.aux & kChainSecondUniformDivisor;
  ChainPlan* plan = nullptr;
  const size_t index = static_cast<size_t>(&op - f.program->ops.data());
  if (f.chains && rows <= ChainPlan::kMaxRows && index < f.chains->plans.size()) plan = &f.chains->plans[index];
  constexpr uint32_t kStretch = 8;  // rows whose reciprocals are held at once
  float bk[kStretch], ck[kStretch];  // only a scaling step's are set and read
  uint32_t begin = 0;
  while (begin < rows) {
    int stretchF = 0, stretchG = 0;
    uint32_t end = begin;
    for (; end < rows && end - begin < kStretch; ++end) {
      int fr = first, gr = second;
      if (firstUniform && exactReciprocal(x.b[end * x.bStep * W], bk[end - begin])) fr = kChainScale;
      if (secondUniform && exactReciprocal(x.c[end * x.cStep * W], ck[end - begin])) gr = kChainScale;
      if (end == begin) {
        stretchF = fr;
        stretchG = gr;
      } else if (fr != stretchF || gr != stretchG) {
        break;
      }
    }
    const ChainRowsFn fn = kChainRows<W>[(stretchF * kChainKinds + stretchG) * 2 + right];
    fn(x, begin, end, bk, ck);
    if (plan && begin == 0 && end == rows) {
      plan->table = &kChainRows<W>;
      plan->rows = reinterpret_cast<void (*)()>(fn);
      if (stretchF == kChainScale) std::memcpy(plan->bk, bk, sizeof(float) * rows);
      if (stretchG == kChainScale) std::memcpy(plan->ck, ck, sizeof(float) * rows);
    }
    begin = end;
  }
}

template <int W>
__attribute__((noinline)) void otherArith(const Op& op, Frame& f);

}  // namespace

// Sums, products and fused pairs of wide rows are most of a shader's
// arithmetic: they are taken here, with no stack frame of their own; every
// other op goes on to otherArith.
template <int W>
void execArith(const Op& op, Frame& f) {
  if constexpr (W == kBatchLanes) {
    switch (op.kind) {
      case OpKind::FAdd: inOrderRows<W, addInOrder>(op, f); return;
      case OpKind::FMul: inOrderRows<W, multiplyInOrder>(op, f); return;
      case OpKind::FChain: chain<W>(op, f); return;
      default: break;
    }
  }
  otherArith<W>(op, f);
}

// A straight program's sums, products and fused pairs of wide rows go to
// their own paths with no switch at all.
OpFamily arithStep(OpKind kind) {
  switch (kind) {
    case OpKind::FAdd: return inOrderRows<kBatchLanes, addInOrder>;
    case OpKind::FMul: return inOrderRows<kBatchLanes, multiplyInOrder>;
    case OpKind::FChain: return chain<kBatchLanes>;
    default: return execArith<kBatchLanes>;
  }
}

// A fused pair binds when all of its rows scale alike (or divide alike), as
// chainResolving finds them from the uniform divisors' words now in place.
bool bindArithStep(StraightStep& step, Frame& f) {
  constexpr int W = kBatchLanes;
  const Op& op = *step.op;
  if (op.kind != OpKind::FChain || op.rows > ChainPlan::kMaxRows) return false;
  const int first = op.aux & 3, second = (op.aux >> kChainSecondShift) & 3;
  const int right = (op.aux & kChainIntoRight) ? 1 : 0;
  const bool firstUniform = op.aux & kChainFirstUniformDivisor, secondUniform = op.aux & kChainSecondUniformDivisor;
  const ChainOperands x = chainOperands<W>(op, f);
  int stepF = first, stepG = second;
  for (uint32_t r = 0; r < op.rows; ++r) {
    int fr = first, gr = second;
    if (firstUniform && exactReciprocal(x.b[r * x.bStep * W], step.k[0][r])) fr = kChainScale;
    if (secondUniform && exactReciprocal(x.c[r * x.cStep * W], step.k[1][r])) gr = kChainScale;
    if (r == 0) {
      stepF = fr;
      stepG = gr;
    } else if (fr != stepF || gr != stepG) {
      return false;
    }
  }
  step.with = nullptr;
  step.in[0] = x.a;
  step.in[1] = x.b;
  step.in[2] = x.c;
  step.out = x.d;
  step.bound = kBoundChainRows<W>[(stepF * kChainKinds + stepG) * 2 + right];
  return true;
}

namespace {

template <int W>
void otherArith(const Op& op, Frame& f) {
  switch (op.kind) {
    case OpKind::FAdd: binaryRows<W, float, float>(op, f, [](float a, float b) { return a + b; }); break;
    case OpKind::FSub: binaryRows<W, float, float>(op, f, [](float a, float b) { return a - b; }); break;
    case OpKind::FMul: binaryRows<W, float, float>(op, f, [](float a, float b) { return a * b; }); break;
    case OpKind::FDiv:
      if (op.aux & kUniformDivisor) divideByUniform<W>(op, f);
      else binaryRows<W, float, float>(op, f, [](float a, float b) { return a / b; });
      break;
    case OpKind::FRem:
      binaryRows<W, float, float>(op, f, [](float a, float b) { return a - b * std::trunc(a / b); });
      break;
    case OpKind::FMod:
      binaryRows<W, float, float>(op, f, [](float a, float b) { return a - b * std::floor(a / b); });
      break;
    case OpKind::FNeg: unaryRows<W, float, float>(op, f, [](float a) { return -a; }); break;
    case OpKind::IAdd:
      binaryRows<W, uint32_t, uint32_t>(op, f, [](uint32_t a, uint32_t b) { return a + b; });
      break;
    case OpKind::ISub:
      binaryRows<W, uint32_t, uint32_t>(op, f, [](uint32_t a, uint32_t b) { return a - b; });
      break;
    case OpKind::IMul:
      binaryRows<W, uint32_t, uint32_t>(op, f, [](uint32_t a, uint32_t b) { return a * b; });
      break;
    case OpKind::SDiv: binaryRows<W, int32_t, int32_t>(op, f, safeSDiv); break;
    case OpKind::SRem: binaryRows<W, int32_t, int32_t>(op, f, safeSRem); break;
    case OpKind::SMod: binaryRows<W, int32_t, int32_t>(op, f, safeSMod); break;
    case OpKind::UDiv:
      binaryRows<W, uint32_t, uint32_t>(op, f, [](uint32_t a, uint32_t b) { return b ? a / b : ~0u; });
      break;
    case OpKind::UMod:
      binaryRows<W, uint32_t, uint32_t>(op, f, [](uint32_t a, uint32_t b) { return b ? a % b : ~0u; });
      break;
    case OpKind::SNeg:
      unaryRows<W, uint32_t, uint32_t>(op, f, [](uint32_t a) { return 0u - a; });
      break;
    case OpKind::Dot: dot<W>(op, f); break;
    case OpKind::MatrixTimesVector: matrixTimesVector<W>(op, f); break;
    case OpKind::VectorTimesMatrix: vectorTimesMatrix<W>(op, f); break;
    case OpKind::MatrixTimesMatrix: matrixTimesMatrix<W>(op, f); break;
    case OpKind::Transpose: transpose<W>(op, f); break;
    case OpKind::OuterProduct: outerProduct<W>(op, f); break;
    case OpKind::FChain: chain<W>(op, f); break;
    default: unexpectedOp("arith", op.kind);
  }
}

}  // namespace

GPU_SPIRV_INSTANTIATE(execArith)

}  // namespace gpu::spirv::GPU_SPIRV_LANE_ISA
