// Comparisons, logic, bit operations and select.  Booleans are 0 or 1 per lane.
#include <cmath>

#include "executor.h"

namespace gpu::spirv::GPU_SPIRV_LANE_ISA {

namespace {

// The predicate's bool is widened to exactly 1 or 0 in a uint32_t row whatever the operand type T
// is; Select and the logical ops below depend on those two values.
template <int W, class T, class F>
void compare(const Op& op, Frame& f, F fn) {
  binaryRows<W, T, uint32_t>(op, f, [fn](T a, T b) { return fn(a, b) ? 1u : 0u; });
}

// NaN is the one float value that differs from itself, so this is true when at least one operand
// is NaN.
inline bool unordered(float a, float b) { return a != a || b != b; }

// Folds the op.aux component rows of op.a into one row, lane by lane. Component k of lane l sits
// at a[k * W + l], so with W = 8 and three components lane 2 combines words 2, 10 and 18. The
// __restrict pointers require that the destination row does not overlap the source.
template <int W>
void reduce(const Op& op, Frame& f, bool all) {
  uint32_t* __restrict d = rowU<W>(f, op.dst);
  const uint32_t* __restrict a = rowU<W>(f, op.a);
  GPU_SPIRV_LANES
  for (int l = 0; l < W; ++l) d[l] = a[l];
  // Row 0 already seeds the result, so neither AND nor OR needs an identity value, and a single
  // component is just copied.
  for (uint32_t k = 1; k < op.aux; ++k)
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) d[l] = all ? (d[l] & a[k * W + l]) : (d[l] | a[k * W + l]);
}

// Picks between x and y with bit masks instead of a branch. The values are handled as raw 32-bit
// words, so floats and integers take the same path and NaN payloads survive.
template <int W>
void select(const Op& op, Frame& f) {
  uint32_t* __restrict d = rowU<W>(f, op.dst);
  const uint32_t* __restrict c = rowU<W>(f, op.a);
  const uint32_t* __restrict x = rowU<W>(f, op.b);
  const uint32_t* __restrict y = rowU<W>(f, op.c);
  for (uint32_t r = 0; r < op.rows; ++r) {
    // With aStep 0 one scalar condition row serves all components; with 1 each component has its
    // own condition row.
    const uint32_t* cr = c + r * op.aStep * W;
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) {
      // The condition must be exactly 0 or 1: 0 - 1 wraps to 0xFFFFFFFF and takes x, 0 takes y. A
      // value of 2 would give 0xFFFFFFFE and mix bits of both.
      uint32_t m = 0u - cr[l];  // 1 -> all bits
      d[r * W + l] = (x[r * W + l] & m) | (y[r * W + l] & ~m);
    }
  }
}

// Swaps neighbouring groups of 1, 2, 4, 8 and finally 16 bits, which mirrors the word without a
// loop. For example 1 becomes 2, 8, 0x80, 0x8000 and then 0x80000000.
inline uint32_t reverseBits(uint32_t v) {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
  return (v >> 16) | (v << 16);
}

}  // namespace

template <int W>
void execLogic(const Op& op, Frame& f) {
  using U = uint32_t;
  using S = int32_t;
  switch (op.kind) {
    case OpKind::FOrdEqual: compare<W, float>(op, f, [](float a, float b) { return a == b; }); break;
    case OpKind::FOrdNotEqual:
      // C++ != is true when an operand is NaN, so the ordered form has to rule that case out
      // first.
      compare<W, float>(op, f, [](float a, float b) { return !unordered(a, b) && a != b; });
      break;
    case OpKind::FOrdLess: compare<W, float>(op, f, [](float a, float b) { return a < b; }); break;
    case OpKind::FOrdGreater: compare<W, float>(op, f, [](float a, float b) { return a > b; }); break;
    case OpKind::FOrdLessEqual: compare<W, float>(op, f, [](float a, float b) { return a <= b; }); break;
    case OpKind::FOrdGreaterEqual:
      compare<W, float>(op, f, [](float a, float b) { return a >= b; });
      break;
    case OpKind::FUnordEqual:
      compare<W, float>(op, f, [](float a, float b) { return unordered(a, b) || a == b; });
      break;
    case OpKind::FUnordNotEqual: compare<W, float>(op, f, [](float a, float b) { return a != b; }); break;
    // The unordered forms negate the opposite ordered test: with a NaN a >= b is false, so the
    // negation gives the required true. Rewriting this as a < b would lose that.
    case OpKind::FUnordLess: compare<W, float>(op, f, [](float a, float b) { return !(a >= b); }); break;
    case OpKind::FUnordGreater: compare<W, float>(op, f, [](float a, float b) { return !(a <= b); }); break;
    case OpKind::FUnordLessEqual: compare<W, float>(op, f, [](float a, float b) { return !(a > b); }); break;
    case OpKind::FUnordGreaterEqual:
      compare<W, float>(op, f, [](float a, float b) { return !(a < b); });
      break;
    // Equality depends on the bits alone, so signed and unsigned integers share the U version; the
    // orderings below need separate S and U cases.
    case OpKind::IEqual: compare<W, U>(op, f, [](U a, U b) { return a == b; }); break;
    case OpKind::INotEqual: compare<W, U>(op, f, [](U a, U b) { return a != b; }); break;
    case OpKind::SLess: compare<W, S>(op, f, [](S a, S b) { return a < b; }); break;
    case OpKind::SGreater: compare<W, S>(op, f, [](S a, S b) { return a > b; }); break;
    case OpKind::SLessEqual: compare<W, S>(op, f, [](S a, S b) { return a <= b; }); break;
    case OpKind::SGreaterEqual: compare<W, S>(op, f, [](S a, S b) { return a >= b; }); break;
    case OpKind::ULess: compare<W, U>(op, f, [](U a, U b) { return a < b; }); break;
    case OpKind::UGreater: compare<W, U>(op, f, [](U a, U b) { return a > b; }); break;
    case OpKind::ULessEqual: compare<W, U>(op, f, [](U a, U b) { return a <= b; }); break;
    case OpKind::UGreaterEqual: compare<W, U>(op, f, [](U a, U b) { return a >= b; }); break;
    case OpKind::LogicalAnd: binaryRows<W, U, U>(op, f, [](U a, U b) { return a & b; }); break;
    case OpKind::LogicalOr: binaryRows<W, U, U>(op, f, [](U a, U b) { return a | b; }); break;
    // For 0 or 1 inputs a ^ b is 1 when they differ, and the last XOR inverts it: 1 and 1 give 1,
    // 1 and 0 give 0.
    case OpKind::LogicalEqual: binaryRows<W, U, U>(op, f, [](U a, U b) { return (a ^ b) ^ 1u; }); break;
    case OpKind::LogicalNotEqual: binaryRows<W, U, U>(op, f, [](U a, U b) { return a ^ b; }); break;
    // Flips just the low bit to stay within 0 and 1; ~a would turn 1 into 0xFFFFFFFE, which Select
    // would treat as a nearly full mask.
    case OpKind::LogicalNot: unaryRows<W, U, U>(op, f, [](U a) { return a ^ 1u; }); break;
    case OpKind::IsNan: unaryRows<W, float, U>(op, f, [](float a) { return a != a ? 1u : 0u; }); break;
    case OpKind::IsInf:
      unaryRows<W, float, U>(op, f, [](float a) { return std::fabs(a) == INFINITY ? 1u : 0u; });
      break;
    case OpKind::Any: reduce<W>(op, f, false); break;
    case OpKind::All: reduce<W>(op, f, true); break;
    case OpKind::BitAnd: binaryRows<W, U, U>(op, f, [](U a, U b) { return a & b; }); break;
    case OpKind::BitOr: binaryRows<W, U, U>(op, f, [](U a, U b) { return a | b; }); break;
    case OpKind::BitXor: binaryRows<W, U, U>(op, f, [](U a, U b) { return a ^ b; }); break;
    case OpKind::BitNot: unaryRows<W, U, U>(op, f, [](U a) { return ~a; }); break;
    // Shift counts use their low five bits, as Direct3D hardware does.
    case OpKind::ShiftLeft: binaryRows<W, U, U>(op, f, [](U a, U b) { return a << (b & 31u); }); break;
    case OpKind::ShiftRightLogical:
      binaryRows<W, U, U>(op, f, [](U a, U b) { return a >> (b & 31u); });
      break;
    case OpKind::ShiftRightArithmetic:
      // The signed type makes the shift copy the sign bit: -8 shifted by 33 uses a count of 1 and
      // gives -4.
      binaryRows<W, S, S>(op, f, [](S a, S b) { return a >> (b & 31); });
      break;
    case OpKind::BitCount:
      unaryRows<W, U, U>(op, f, [](U a) { return static_cast<U>(__builtin_popcount(a)); });
      break;
    case OpKind::BitReverse: unaryRows<W, U, U>(op, f, reverseBits); break;
    case OpKind::Select: select<W>(op, f); break;
    default: unexpectedOp("logic", op.kind);
  }
}

GPU_SPIRV_INSTANTIATE(execLogic)

}  // namespace gpu::spirv::GPU_SPIRV_LANE_ISA
