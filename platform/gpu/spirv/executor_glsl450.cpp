// The GLSL.std.450 extended instructions.
//
// Min and max return the other operand when one is NaN (as Direct3D's min and
// max do); Round rounds halves to even (as Direct3D's round_ne does); Fma is a
// multiply and an add, which the extended set allows and which vectorises.
#include <algorithm>
#include <climits>
#include <cmath>

#include "executor.h"

namespace gpu::spirv::GPU_SPIRV_LANE_ISA {

namespace {

using U = uint32_t;
using S = int32_t;

// A NaN in a fails a < b and so selects b, while a NaN in b is caught by b != b and selects a;
// only two NaNs give NaN. Equal operands return b, so for zeros of opposite sign the result takes
// the sign of the second one.
inline float fmin2(float a, float b) { return (a < b || b != b) ? a : b; }
inline float fmax2(float a, float b) { return (a > b || b != b) ? a : b; }

// The zero test comes first because __builtin_ctz is undefined for 0; -1 means no bit is set. For
// 8 the result is 3.
inline S findLsb(U v) { return v ? __builtin_ctz(v) : -1; }
// __builtin_clz counts from the top, so 31 minus it is the bit index: 16 has 27 leading zeros and
// gives 4. It is undefined for 0, hence the test.
inline S findUMsb(U v) { return v ? 31 - __builtin_clz(v) : -1; }
// For a negative value this looks for the highest 0 bit, by inverting first: -8 becomes 7 and
// gives 2. Both 0 and -1 reach findUMsb as 0 and give -1.
inline S findSMsb(S v) { return findUMsb(static_cast<U>(v < 0 ? ~v : v)); }

// Serves Length and Distance. The result is a single row, so the number of components summed comes
// from op.aux, not op.rows; component k of lane l is at k * W + l. The b rows are read only when
// distance is set.
template <int W>
void length(const Op& op, Frame& f, bool distance) {
  float* __restrict d = rowF<W>(f, op.dst);
  const float* __restrict a = rowF<W>(f, op.a);
  const float* __restrict b = rowF<W>(f, op.b);
  // d is the accumulator and is cleared before the operands are read, so the destination row must
  // not overlap them; __restrict promises the compiler the same.
  GPU_SPIRV_LANES
  for (int l = 0; l < W; ++l) d[l] = 0.0f;
  for (uint32_t k = 0; k < op.aux; ++k)
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) {
      float v = distance ? a[k * W + l] - b[k * W + l] : a[k * W + l];
      d[l] += v * v;
    }
  GPU_SPIRV_LANES
  for (int l = 0; l < W; ++l) d[l] = std::sqrt(d[l]);
}

// Works in three passes: sum the squares per lane, turn each sum into a reciprocal length, then
// scale the components. Here op.rows is the component count, since the result has as many rows as
// the source.
template <int W>
void normalize(const Op& op, Frame& f) {
  float* __restrict d = rowF<W>(f, op.dst);
  const float* __restrict a = rowF<W>(f, op.a);
  alignas(64) float scale[W];
  GPU_SPIRV_LANES
  for (int l = 0; l < W; ++l) scale[l] = 0.0f;
  for (uint32_t k = 0; k < op.rows; ++k)
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) scale[l] += a[k * W + l] * a[k * W + l];
  // A zero vector gets an infinite scale here, and the last pass then makes its components 0 *
  // infinity, which is NaN. The other lanes are unaffected.
  GPU_SPIRV_LANES
  for (int l = 0; l < W; ++l) scale[l] = 1.0f / std::sqrt(scale[l]);
  for (uint32_t k = 0; k < op.rows; ++k)
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) d[k * W + l] = a[k * W + l] * scale[l];
}

// Fixed at three components, without consulting op.rows or op.aux.
template <int W>
void cross(const Op& op, Frame& f) {
  float* __restrict d = rowF<W>(f, op.dst);
  const float* __restrict a = rowF<W>(f, op.a);
  const float* __restrict b = rowF<W>(f, op.b);
  GPU_SPIRV_LANES
  for (int l = 0; l < W; ++l) {
    float ax = a[l], ay = a[W + l], az = a[2 * W + l];
    float bx = b[l], by = b[W + l], bz = b[2 * W + l];
    d[l] = ay * bz - by * az;
    d[W + l] = az * bx - bz * ax;
    d[2 * W + l] = ax * by - bx * ay;
  }
}

// Per-lane dot product of n-component vectors, shared by reflect, faceForward and refract. They
// pass a local array as out, because every result component needs the finished dot product; n = 0
// would leave zeros.
template <int W>
void dotInto(float* __restrict out, const float* __restrict a, const float* __restrict b, uint32_t n) {
  GPU_SPIRV_LANES
  for (int l = 0; l < W; ++l) out[l] = 0.0f;
  for (uint32_t k = 0; k < n; ++k)
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) out[l] += a[k * W + l] * b[k * W + l];
}

// Reflect(I, N) = I - 2 dot(N, I) N.
template <int W>
void reflect(const Op& op, Frame& f) {
  float* __restrict d = rowF<W>(f, op.dst);
  const float* __restrict i = rowF<W>(f, op.a);
  const float* __restrict n = rowF<W>(f, op.b);
  alignas(64) float dp[W];
  dotInto<W>(dp, n, i, op.rows);
  // With I = (1, -1) and N = (0, 1), dp is -1 and the result is (1, 1). N is used as given,
  // without being normalised.
  for (uint32_t k = 0; k < op.rows; ++k)
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) d[k * W + l] = i[k * W + l] - 2.0f * dp[l] * n[k * W + l];
}

// FaceForward(N, I, Nref) = dot(Nref, I) < 0 ? N : -N.
template <int W>
void faceForward(const Op& op, Frame& f) {
  float* __restrict d = rowF<W>(f, op.dst);
  const float* __restrict n = rowF<W>(f, op.a);
  const float* __restrict i = rowF<W>(f, op.b);
  const float* __restrict nref = rowF<W>(f, op.c);
  alignas(64) float dp[W];
  dotInto<W>(dp, nref, i, op.rows);
  // The sign is chosen once per lane from dp, so all components of a vector flip together. A dot
  // product of 0 or NaN fails the test and gives -N.
  for (uint32_t k = 0; k < op.rows; ++k)
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) d[k * W + l] = dp[l] < 0.0f ? n[k * W + l] : -n[k * W + l];
}

// Refract(I, N, eta): k = 1 - eta^2 (1 - dot(N, I)^2); 0 if k < 0, else
// eta I - (eta dot(N, I) + sqrt(k)) N.
template <int W>
void refract(const Op& op, Frame& f) {
  float* __restrict d = rowF<W>(f, op.dst);
  const float* __restrict i = rowF<W>(f, op.a);
  const float* __restrict n = rowF<W>(f, op.b);
  // eta is one row, a single value per lane that applies to every component.
  const float* __restrict eta = rowF<W>(f, op.c);
  alignas(64) float dp[W];
  dotInto<W>(dp, n, i, op.rows);
  GPU_SPIRV_LANES
  for (int l = 0; l < W; ++l) {
    // With eta = 1.5 and dp = -0.5, k is 1 - 2.25 * 0.75 = -0.6875, so the whole vector becomes 0.
    // With eta = 0.5 and dp = -1, k is 1, and I = (0, -1) with N = (0, 1) passes straight through
    // as (0, -1).
    float k = 1.0f - eta[l] * eta[l] * (1.0f - dp[l] * dp[l]);
    for (uint32_t r = 0; r < op.rows; ++r)
      d[r * W + l] = k < 0.0f ? 0.0f : eta[l] * i[r * W + l] - (eta[l] * dp[l] + std::sqrt(k)) * n[r * W + l];
  }
}

}  // namespace

// Element-wise instructions hand a scalar function to the row helpers; those that combine
// components of a vector have their own templates above. The block walker reaches this through the
// LaneFamilies table for full batches and calls the baseline build directly for one lane.
template <int W>
void execGlsl450(const Op& op, Frame& f) {
  switch (op.kind) {
    // nearbyint follows the thread's current rounding mode, so halves go to even only while that
    // is the default round-to-nearest: 2.5 gives 2 and 3.5 gives 4.
    case OpKind::Round: unaryRows<W, float, float>(op, f, [](float a) { return std::nearbyint(a); }); break;
    case OpKind::RoundEven:
      unaryRows<W, float, float>(op, f, [](float a) { return std::nearbyint(a); });
      break;
    case OpKind::Trunc: unaryRows<W, float, float>(op, f, [](float a) { return std::trunc(a); }); break;
    case OpKind::FAbs: unaryRows<W, float, float>(op, f, [](float a) { return std::fabs(a); }); break;
    // The negation is done unsigned because negating INT_MIN as a signed value would overflow;
    // INT_MIN comes back unchanged.
    case OpKind::SAbs: unaryRows<W, S, S>(op, f, [](S a) { return a < 0 ? static_cast<S>(0u - static_cast<U>(a)) : a; }); break;
    case OpKind::FSign:
      // NaN fails both comparisons and gives 0, and -0 gives +0.
      unaryRows<W, float, float>(op, f, [](float a) { return a > 0.0f ? 1.0f : (a < 0.0f ? -1.0f : 0.0f); });
      break;
    case OpKind::SSign: unaryRows<W, S, S>(op, f, [](S a) { return a > 0 ? 1 : (a < 0 ? -1 : 0); }); break;
    case OpKind::Floor: unaryRows<W, float, float>(op, f, [](float a) { return std::floor(a); }); break;
    case OpKind::Ceil: unaryRows<W, float, float>(op, f, [](float a) { return std::ceil(a); }); break;
    // Negative input counts up from the integer below: -0.25 gives 0.75. A tiny negative value
    // such as -1e-9 rounds to exactly 1.
    case OpKind::Fract: unaryRows<W, float, float>(op, f, [](float a) { return a - std::floor(a); }); break;
    case OpKind::Radians:
      unaryRows<W, float, float>(op, f, [](float a) { return a * 0.017453292519943295f; });
      break;
    case OpKind::Degrees:
      unaryRows<W, float, float>(op, f, [](float a) { return a * 57.29577951308232f; });
      break;
    case OpKind::Sin: unaryRows<W, float, float>(op, f, [](float a) { return std::sin(a); }); break;
    case OpKind::Cos: unaryRows<W, float, float>(op, f, [](float a) { return std::cos(a); }); break;
    case OpKind::Tan: unaryRows<W, float, float>(op, f, [](float a) { return std::tan(a); }); break;
    case OpKind::Asin: unaryRows<W, float, float>(op, f, [](float a) { return std::asin(a); }); break;
    case OpKind::Acos: unaryRows<W, float, float>(op, f, [](float a) { return std::acos(a); }); break;
    case OpKind::Atan: unaryRows<W, float, float>(op, f, [](float a) { return std::atan(a); }); break;
    case OpKind::Sinh: unaryRows<W, float, float>(op, f, [](float a) { return std::sinh(a); }); break;
    case OpKind::Cosh: unaryRows<W, float, float>(op, f, [](float a) { return std::cosh(a); }); break;
    case OpKind::Tanh: unaryRows<W, float, float>(op, f, [](float a) { return std::tanh(a); }); break;
    case OpKind::Atan2:
      // The first operand is y and the second x; their separate signs select the quadrant.
      binaryRows<W, float, float>(op, f, [](float y, float x) { return std::atan2(y, x); });
      break;
    case OpKind::Pow: binaryRows<W, float, float>(op, f, [](float a, float b) { return std::pow(a, b); }); break;
    case OpKind::Exp: unaryRows<W, float, float>(op, f, [](float a) { return std::exp(a); }); break;
    case OpKind::Log: unaryRows<W, float, float>(op, f, [](float a) { return std::log(a); }); break;
    case OpKind::Exp2: unaryRows<W, float, float>(op, f, [](float a) { return std::exp2(a); }); break;
    case OpKind::Log2: unaryRows<W, float, float>(op, f, [](float a) { return std::log2(a); }); break;
    case OpKind::Sqrt: unaryRows<W, float, float>(op, f, [](float a) { return std::sqrt(a); }); break;
    case OpKind::InverseSqrt:
      unaryRows<W, float, float>(op, f, [](float a) { return 1.0f / std::sqrt(a); });
      break;
    case OpKind::FMin: binaryRows<W, float, float>(op, f, fmin2); break;
    case OpKind::FMax: binaryRows<W, float, float>(op, f, fmax2); break;
    case OpKind::UMin: binaryRows<W, U, U>(op, f, [](U a, U b) { return a < b ? a : b; }); break;
    case OpKind::UMax: binaryRows<W, U, U>(op, f, [](U a, U b) { return a > b ? a : b; }); break;
    case OpKind::SMin: binaryRows<W, S, S>(op, f, [](S a, S b) { return a < b ? a : b; }); break;
    case OpKind::SMax: binaryRows<W, S, S>(op, f, [](S a, S b) { return a > b ? a : b; }); break;
    case OpKind::FClamp:
      // The order matters: a NaN x becomes lo in the inner max, and if lo is above hi the outer
      // min makes the result hi.
      ternaryRows<W, float>(op, f, [](float x, float lo, float hi) { return fmin2(fmax2(x, lo), hi); });
      break;
    case OpKind::UClamp:
      // Written as max then min because std::clamp is undefined when lo is above hi; here that
      // case gives hi.
      ternaryRows<W, U>(op, f, [](U x, U lo, U hi) { return std::min(std::max(x, lo), hi); });
      break;
    case OpKind::SClamp:
      ternaryRows<W, S>(op, f, [](S x, S lo, S hi) { return std::min(std::max(x, lo), hi); });
      break;
    case OpKind::FMix:
      // This form returns exactly y at a = 1 for finite x, which x + (y - x) * a may miss through
      // rounding.
      ternaryRows<W, float>(op, f, [](float x, float y, float a) { return x * (1.0f - a) + y * a; });
      break;
    case OpKind::Step:
      // The edge is the first operand. x equal to the edge gives 1, as does a NaN on either side,
      // since the comparison fails.
      binaryRows<W, float, float>(op, f, [](float edge, float x) { return x < edge ? 0.0f : 1.0f; });
      break;
    case OpKind::SmoothStep:
      ternaryRows<W, float>(op, f, [](float e0, float e1, float x) {
        // With edges 2 and 6 and x = 3, t is 0.25 and the result is 0.0625 * 2.5 = 0.15625. When
        // the edges coincide, any other finite x divides to an infinity that the next line clamps
        // to 0 or 1.
        float t = (x - e0) / (e1 - e0);
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        return t * t * (3.0f - 2.0f * t);
      });
      break;
    case OpKind::Fma: ternaryRows<W, float>(op, f, [](float a, float b, float c) { return a * b + c; }); break;
    // The bit searches return signed rows so that -1 can stand for not found.
    case OpKind::FindILsb: unaryRows<W, U, S>(op, f, findLsb); break;
    case OpKind::FindSMsb: unaryRows<W, S, S>(op, f, findSMsb); break;
    case OpKind::FindUMsb: unaryRows<W, U, S>(op, f, findUMsb); break;
    case OpKind::Length: length<W>(op, f, false); break;
    case OpKind::Distance: length<W>(op, f, true); break;
    case OpKind::Cross: cross<W>(op, f); break;
    case OpKind::Normalize: normalize<W>(op, f); break;
    case OpKind::FaceForward: faceForward<W>(op, f); break;
    case OpKind::Reflect: reflect<W>(op, f); break;
    case OpKind::Refract: refract<W>(op, f); break;
    // Reports the op and aborts, so an instruction added to this family needs a case here as well.
    default: unexpectedOp("glsl450", op.kind);
  }
}

GPU_SPIRV_INSTANTIATE(execGlsl450)

}  // namespace gpu::spirv::GPU_SPIRV_LANE_ISA
