// Float and integer arithmetic and the matrix products.
#include <climits>
#include <cmath>

#include "executor.h"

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

// A fused pair of float ops (FChain), one row at a time.  Each step is the
// same single-precision operation its own op would do, in the same order (no
// contraction in either build), so only the store of the first result is saved.
constexpr int kChainScale = 4;  // a uniform division turned into a multiply by its exact reciprocal

template <int K>
inline float chainStep(float x, float y, float k) {
  if constexpr (K == kChainAdd) return x + y;
  else if constexpr (K == kChainSub) return x - y;
  else if constexpr (K == kChainMul) return x * y;
  else if constexpr (K == kChainDiv) return x / y;
  else return x * k;
}

using ChainRowFn = void (*)(const float*, const float*, float, const float*, float, float*);

template <int W, int F, int G, bool Right>
void chainRow(const float* __restrict a, const float* __restrict b, float bk, const float* __restrict c, float ck,
              float* __restrict d) {
  GPU_SPIRV_LANES
  for (int l = 0; l < W; ++l) {
    float t = chainStep<F>(a[l], b[l], bk);
    d[l] = Right ? chainStep<G>(c[l], t, ck) : chainStep<G>(t, c[l], ck);
  }
}

template <int W, int F>
ChainRowFn chainRowOf(int g, bool right) {
  switch (g) {
    case kChainAdd: return right ? chainRow<W, F, kChainAdd, true> : chainRow<W, F, kChainAdd, false>;
    case kChainSub: return right ? chainRow<W, F, kChainSub, true> : chainRow<W, F, kChainSub, false>;
    case kChainMul: return right ? chainRow<W, F, kChainMul, true> : chainRow<W, F, kChainMul, false>;
    case kChainDiv: return right ? chainRow<W, F, kChainDiv, true> : chainRow<W, F, kChainDiv, false>;
    default: return chainRow<W, F, kChainScale, false>;  // a scale is never the fused value's right side
  }
}

template <int W>
ChainRowFn chainRowOf(int f, int g, bool right) {
  switch (f) {
    case kChainAdd: return chainRowOf<W, kChainAdd>(g, right);
    case kChainSub: return chainRowOf<W, kChainSub>(g, right);
    case kChainMul: return chainRowOf<W, kChainMul>(g, right);
    case kChainDiv: return chainRowOf<W, kChainDiv>(g, right);
    default: return chainRowOf<W, kChainScale>(g, right);
  }
}

template <int W>
void chain(const Op& op, Frame& f) {
  const int first = op.aux & 3, second = (op.aux >> kChainSecondShift) & 3;
  const bool right = op.aux & kChainIntoRight;
  float* __restrict d = rowF<W>(f, op.dst);
  const float* __restrict a = rowF<W>(f, op.a);
  const float* __restrict b = rowF<W>(f, op.b);
  const float* __restrict c = rowF<W>(f, op.c);
  for (uint32_t r = 0; r < op.rows; ++r) {
    const float* ar = a + r * op.aStep * W;
    const float* br = b + r * op.bStep * W;
    const float* cr = c + r * op.cStep * W;
    float bk = 0, ck = 0;
    int fr = first, gr = second;
    if ((op.aux & kChainFirstUniformDivisor) && exactReciprocal(br[0], bk)) fr = kChainScale;
    if ((op.aux & kChainSecondUniformDivisor) && exactReciprocal(cr[0], ck)) gr = kChainScale;
    chainRowOf<W>(fr, gr, right)(ar, br, bk, cr, ck, d + r * W);
  }
}

}  // namespace

template <int W>
void execArith(const Op& op, Frame& f) {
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

GPU_SPIRV_INSTANTIATE(execArith)

}  // namespace gpu::spirv::GPU_SPIRV_LANE_ISA
