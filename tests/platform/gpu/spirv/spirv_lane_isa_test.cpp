// The wide builds of the element-wise ops (AVX2, and AVX-512 in the 64-bit
// build), each forced in turn where the CPU has it, against the baseline build:
// the same bits from every family on inputs that separate them (NaN,
// infinities, signed zeros, denormals, values out of integer range, zero
// divisors, shift counts past 31), on full and partial batches.
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

#include <emmintrin.h>

#include "gpu/core/flush_denormals.h"
#include "gpu/spirv/program_options.h"
#include "spirv_test_support.h"

namespace {

using gpu::kBatchLanes;

// Copying the bits avoids the aliasing rules a pointer cast would break, and lets a table spell
// out exact NaN payloads.
float fromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// The large values straddle the integer limits: 2147483648 is one past the largest int, -2.5e9 is
// below the smallest and 4.5e9 is beyond uint. Read through asint, 0.0f is a zero divisor and
// -0.0f the smallest int.
const float kValues[] = {
    0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 3.75f, -7.25f, 1e-40f /* denormal */, -1e-39f, 1.17549435e-38f,
    3.0e38f, -3.0e38f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::quiet_NaN(), 1e9f, -2.5e9f, 4.5e9f, 2147483648.0f, 123456.789f, 33.0f, -33.0f,
    fromBits(0x80000000u | 0x7FFFFFu), fromBits(0x7FFFFFFFu), 0.1f, 2.0f, 64.5f,
};
// 27 values. batchOf steps through them by 5, so the count should stay free of the factor 5: with
// 30 values that step would visit just six of them.
constexpr int kValueCount = sizeof(kValues) / sizeof(kValues[0]);

// The body is the inside of an HLSL function returning float4, and the name becomes part of the
// test's name.
struct IsaCase {
  const char* name;
  const char* body;  // of float4 PS(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : SV_Target
};
// gtest looks this up through the type's namespace, so a failing parameter shows its name and not
// two pointers.
void PrintTo(const IsaCase& c, std::ostream* os) { *os << c.name; }

// A body folds several operations into one float4, so a mismatch names the group, not the
// operation. Comparisons gives each result its own power of two: a = 1, b = 2 yields 1 + 32 = 33,
// and a = b = 1 yields 2 + 4 = 6.
const IsaCase kCases[] = {
    {"FloatArithmetic", "return a * b + a / b - (a - b);"},
    {"Remainders", "return float4(fmod(a.x, b.x), a.y % b.y, a.z - b.z * trunc(a.z / b.z), -a.w);"},
    {"Comparisons",
     "return float4(a < b) + float4(a == b) * 2 + float4(a >= b) * 4 + float4(isnan(a)) * 8 + float4(isinf(b)) * 16 "
     "+ float4(a != b) * 32;"},
    {"SignedIntegers",
     "int4 i = asint(a), j = asint(b); return asfloat(i / j) + asfloat(i % j) + float4(i * j + (i << j)) + "
     "float4((i >> j) ^ -i);"},
    {"UnsignedIntegers",
     "uint4 u = asuint(a), v = asuint(b); return asfloat(u / v) + asfloat(u % v) + float4(u >> v) + "
     "float4((u & v) | ~u) + float4(u);"},
    {"Conversions", "return float4(int4(a)) + float4(uint4(b)) + float4(int4(a * 1e9)) * 0.5 + asfloat(int4(b));"},
    {"Rounding", "return float4(floor(a.x) + ceil(a.y), round(a.z) + frac(a.w), trunc(b.x) + abs(b.y), sign(b.z));"},
    {"RootsAndLimits",
     "return float4(sqrt(abs(a.x)) + rsqrt(abs(b.x)), min(a.y, b.y), max(a.z, b.z), clamp(a.w, -1, b.w));"},
    {"Transcendentals", "return float4(sin(a.x) + cos(b.x), exp2(b.y) + exp(a.y), log2(abs(a.z)) + log(b.z), pow(abs(a.w), b.w));"},
    {"Blends", "return lerp(a, b, 0.3) + smoothstep(-2, 2, b) + step(a, b) + mad(a, b, a);"},
    {"Bits",
     "uint4 u = asuint(a); return float4(countbits(u) + reversebits(u)) + float4(firstbithigh(u)) + "
     "float4(firstbitlow(u)) + float4(firstbithigh(asint(b)));"},
    {"Selects", "return a > b ? a : (b < 0 ? -b : a * b);"},
    {"VectorFunctions",
     "return float4(dot(a, b), length(a), distance(a, b), 0) + normalize(b) + float4(cross(a.xyz, b.xyz), 1) + "
     "reflect(a, b) + faceforward(a, b, a) + refract(a, b, 0.7);"},
    {"Matrices", "float4x4 m = float4x4(a, b, a * b, a - b); return mul(m, b) + mul(a, m) + mul(m, m)[2];"},
    {"Logic", "bool4 p = a > 0, q = b > 0; return float4(p && q) + float4(p || !q) * 2 + float4(any(p), all(q), 0, 0);"},
};

// All lanes are filled even when count is smaller. The values depend on lane and component alone,
// so two calls with the same count give both builds identical inputs.
std::unique_ptr<gpu::PixelBatch> batchOf(int count) {
  auto batch = spirv_test::pixelBatch(count);
  for (int l = 0; l < kBatchLanes; ++l)
    for (int c = 0; c < 4; ++c) {
      // The different strides pair each value with changing partners: lane 10, component 2 gets a
      // = kValues[16], -2.5e9, and b = kValues[53 % 27 = 26], 64.5.
      batch->inputs[0][c][l] = kValues[(l + c * 3) % kValueCount];
      batch->inputs[1][c][l] = kValues[(l * 5 + c + 1) % kValueCount];
    }
  return batch;
}

// Baseline is left out because it is the reference; the tests that loop over builds themselves put
// it first.
const gpu::spirv::LaneIsa kWideIsas[] = {gpu::spirv::LaneIsa::Avx2, gpu::spirv::LaneIsa::Avx512};

// The chosen build outlives a test, so the fixture notes it on construction and TearDown puts it
// back, after a failed ASSERT or a skip too. The class shares its name with the enum, which is
// therefore written with its namespace.
class LaneIsa : public testing::TestWithParam<std::tuple<IsaCase, gpu::spirv::LaneIsa>> {
 protected:
  void TearDown() override { gpu::spirv::useLaneIsa(start_); }
  gpu::spirv::LaneIsa start_ = gpu::spirv::laneIsaInUse();
};

TEST_P(LaneIsa, WideBuildGivesTheBaselineBits) {
  const auto& [isaCase, isa] = GetParam();
  std::string source = std::string("float4 PS(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : SV_Target {\n") +
                       isaCase.body + "\n}\n";
  // Built once, before any switch: the comparison relies on the build being picked when the
  // program runs, not when it is made.
  auto program = spirv_test::build(source, "PS", "ps_5_0");
  ASSERT_TRUE(program);
  ASSERT_TRUE(gpu::spirv::useLaneIsa(gpu::spirv::LaneIsa::Baseline));
  // useLaneIsa returns false where the CPU or the build lacks the family, which is a skip and not
  // a failure.
  if (!gpu::spirv::useLaneIsa(isa)) GTEST_SKIP() << "this CPU or build has no " << gpu::spirv::laneIsaName(isa);
  gpu::ShaderBindings bindings;
  // 44 lanes are 5 * 8 + 4 and 2 * 16 + 12, so the batch ends partway through a vector of 8 floats
  // as well as one of 16.
  for (int count : {kBatchLanes, 44}) {
    auto base = batchOf(count), wide = batchOf(count);
    // The previous count left the wide build active, so the baseline has to be chosen again.
    gpu::spirv::useLaneIsa(gpu::spirv::LaneIsa::Baseline);
    program->runPixels(bindings, *base);
    ASSERT_TRUE(gpu::spirv::useLaneIsa(isa));
    // Without this check, a switch that did nothing would compare the baseline with itself and
    // pass.
    ASSERT_EQ(gpu::spirv::laneIsaInUse(), isa);
    program->runPixels(bindings, *wide);
    // Bits are compared because == would call equal NaNs different and 0.0f the same as -0.0f.
    // Lanes past count are not looked at.
    for (int l = 0; l < count; ++l)
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ(std::memcmp(&base->outputs[0][c][l], &wide->outputs[0][c][l], 4), 0)
            << count << " lanes, lane " << l << " component " << c << ": " << base->outputs[0][c][l] << " vs "
            << wide->outputs[0][c][l];
  }
}

// x * y as the processor multiplies with x the register operand: of two NaNs
// it keeps x's, quieted; denormals flushed, as while a shader runs.
float productKeepingFirst(float x, float y) {
  // Holds to the end of the function, so the product below is worked out under the same denormal
  // handling as the shader's.
  gpu::FlushDenormals flush;
  __m128 r = _mm_set_ss(x);
  // Multiplication commutes for a compiler, which may swap the operands of a plain product; the
  // asm ties x to the destination register. With x = 0x7F800001 and y another NaN, the result is
  // 0x7FC00001.
  asm volatile("mulss %1, %0" : "+x"(r) : "x"(_mm_set_ss(y)));
  return _mm_cvtss_f32(r);
}

// Products of 64-lane rows keep their operands' order: per lane or with a
// broadcast row, either way round, on NaNs of different payloads, in every
// build the CPU has, full and partial batches.
TEST(LaneIsaProducts, KeepTheFirstOperandsNaN) {
  // The inputs a and b repeat the constants u and v, so lanes, left and right compute the same
  // product by different routes, and swapped is the one with its operands reversed.
  const char* source = R"(
cbuffer P : register(b0) { float4 u; float4 v; };
struct Out { float4 lanes : SV_Target0; float4 swapped : SV_Target1; float4 left : SV_Target2; float4 right : SV_Target3; };
Out PS(float4 a : TEXCOORD0, float4 b : TEXCOORD1) {
  Out o;
  o.lanes = a * b;
  o.swapped = b * a;
  o.left = a * v;
  o.right = u * b;
  return o;
}
)";
  auto program = spirv_test::build(source, "PS", "ps_5_0");
  ASSERT_TRUE(program);
  const gpu::spirv::LaneIsa start = gpu::spirv::laneIsaInUse();
  std::vector<gpu::spirv::LaneIsa> isas = {gpu::spirv::LaneIsa::Baseline};
  // Asking whether a build exists also switches to it, so the loop below selects each one afresh.
  for (gpu::spirv::LaneIsa isa : kWideIsas)
    if (gpu::spirv::useLaneIsa(isa)) isas.push_back(isa);
  const float kNaNs[] = {fromBits(0x7FC00001u), fromBits(0xFFC00100u), fromBits(0x7F800001u) /* signalling */,
                         fromBits(0x7FFFFFFFu)};
  for (gpu::spirv::LaneIsa isa : isas) {
    ASSERT_TRUE(gpu::spirv::useLaneIsa(isa));
    for (int i = 0; i < kValueCount; ++i) {
      float params[8];  // u, v; the inputs a and b hold them in every lane
      for (int c = 0; c < 4; ++c) {
        // Component 0 multiplies two NaNs, component 1 has a chosen NaN on the left, and
        // components 2 and 3 take both sides from kValues. For i = 1, component 0 is 0xFFC00100
        // times 0x7FFFFFFF: a * b keeps the first, b * a the second.
        params[c] = c < 2 ? kNaNs[(i + c) % 4] : kValues[(i + c) % kValueCount];
        params[4 + c] = c == 0 ? kNaNs[(i + 2) % 4] : kValues[(i * 7 + c + 3) % kValueCount];
      }
      gpu::ShaderBindings bindings;
      // The binding holds a pointer to params, 32 bytes with u at 0 and v at 16, so the array has
      // to live until the runs are done.
      bindings.constantBuffers[0] = reinterpret_cast<const uint8_t*>(params);
      bindings.constantBufferSizes[0] = sizeof(params);
      for (int count : {kBatchLanes, 44}) {
        auto batch = spirv_test::pixelBatch(count);
        for (int l = 0; l < kBatchLanes; ++l)
          for (int c = 0; c < 4; ++c) {
            batch->inputs[0][c][l] = params[c];
            batch->inputs[1][c][l] = params[4 + c];
          }
        program->runPixels(bindings, *batch);
        for (int c = 0; c < 4; ++c) {
          // Both orders are worked out; target 1, written b * a, is the one compared with the
          // second.
          const float ab = productKeepingFirst(params[c], params[4 + c]);
          const float ba = productKeepingFirst(params[4 + c], params[c]);
          for (int target = 0; target < 4; ++target)
            for (int l = 0; l < count; ++l)
              EXPECT_EQ(std::memcmp(&batch->outputs[target][c][l], target == 1 ? &ba : &ab, 4), 0)
                  << gpu::spirv::laneIsaName(isa) << " build, values " << i << ", " << count << " lanes, target " << target
                  << ", lane " << l << ", component " << c;
        }
      }
    }
  }
  // There is no fixture to do it here, so the starting build is restored by hand.
  gpu::spirv::useLaneIsa(start);
}

// The counterpart of productKeepingFirst for addition: x sits in the destination register, so its
// NaN wins over y's.
float sumKeepingFirst(float x, float y) {
  gpu::FlushDenormals flush;
  __m128 r = _mm_set_ss(x);
  asm volatile("addss %1, %0" : "+x"(r) : "x"(_mm_set_ss(y)));
  return _mm_cvtss_f32(r);
}

// Sums of 64-lane rows, and fused pairs of sums and products (pair_fusion.h),
// keep their operands' order: lanes of NaNs of different payloads, either side
// of either step, in every build the CPU has, full and partial batches.
TEST(LaneIsaSums, KeepTheFirstOperandsNaN) {
  // The expected functions take a, b and c in that order whatever the expression, and must nest
  // their calls the way the HLSL does. Captureless lambdas convert to the plain function pointer.
  struct Target {
    const char* expression;  // of a, b and c
    float (*expected)(float a, float b, float c);
    bool fused;  // a pair of steps
  };
  // For (c + a) + b with c = 0x7FC00001 and a = 0xFFC00100, the first sum keeps c's payload and
  // the second passes it on. Seven rows fill SV_Target0 to 6; Direct3D has eight targets, so one
  // more would fit.
  const Target kTargets[] = {
      // No two share a step (a shared one is computed once, not fused); a
      // product into a sum is not among them: the compiler contracts it.
      {"(a + b) * c", [](float a, float b, float c) { return productKeepingFirst(sumKeepingFirst(a, b), c); }, true},
      {"a * (b + c)", [](float a, float b, float c) { return productKeepingFirst(a, sumKeepingFirst(b, c)); }, true},
      {"(c + a) + b", [](float a, float b, float c) { return sumKeepingFirst(sumKeepingFirst(c, a), b); }, true},
      {"(b * c) * a", [](float a, float b, float c) { return productKeepingFirst(productKeepingFirst(b, c), a); }, true},
      {"c * (a * a)", [](float a, float, float c) { return productKeepingFirst(c, productKeepingFirst(a, a)); }, true},
      {"b + a", [](float a, float b, float) { return sumKeepingFirst(b, a); }, false},
      {"c + b", [](float, float b, float c) { return sumKeepingFirst(c, b); }, false},
  };
  constexpr int kTargetCount = sizeof(kTargets) / sizeof(kTargets[0]);
  // The shader is generated from the table, so row t, output t and the expected function t stay in
  // step.
  std::string source = "struct Out {";
  for (int t = 0; t < kTargetCount; ++t) source += " float4 t" + std::to_string(t) + " : SV_Target" + std::to_string(t) + ";";
  source += " };\nOut PS(float4 a : TEXCOORD0, float4 b : TEXCOORD1, float4 c : TEXCOORD2) {\n  Out o;\n";
  for (int t = 0; t < kTargetCount; ++t) source += "  o.t" + std::to_string(t) + " = " + kTargets[t].expression + ";\n";
  source += "  return o;\n}\n";
  auto program = spirv_test::build(source, "PS", "ps_5_0");
  ASSERT_TRUE(program);
  size_t fused = 0;
  for (const Target& t : kTargets) fused += t.fused;
  // Guards the point of the test: if the fused rows were compiled as separate steps, the results
  // could still match without a fused pair having run.
  ASSERT_EQ(gpu::spirv::fusedPairCount(*program), fused);
  const float kOperands[] = {fromBits(0x7FC00001u), fromBits(0xFFC00100u), fromBits(0x7F800001u) /* signalling */,
                             fromBits(0x7FFFFFFFu), 1.5f, std::numeric_limits<float>::infinity()};
  constexpr int kOperandCount = sizeof(kOperands) / sizeof(kOperands[0]);
  const gpu::spirv::LaneIsa start = gpu::spirv::laneIsaInUse();
  std::vector<gpu::spirv::LaneIsa> isas = {gpu::spirv::LaneIsa::Baseline};
  for (gpu::spirv::LaneIsa isa : kWideIsas)
    if (gpu::spirv::useLaneIsa(isa)) isas.push_back(isa);
  gpu::ShaderBindings bindings;
  for (gpu::spirv::LaneIsa isa : isas) {
    ASSERT_TRUE(gpu::spirv::useLaneIsa(isa));
    for (int count : {kBatchLanes, 44}) {
      auto batch = spirv_test::pixelBatch(count);
      static_assert(kOperandCount * kOperandCount * kOperandCount <= 4 * kBatchLanes, "a full batch: every triple");
      for (int l = 0; l < kBatchLanes; ++l)
        for (int c = 0; c < 4; ++c) {
          // i counts in base 6, one digit per input. Lane 10 of component 1 is i = 74, digits 2, 0
          // and 2, so a, b and c take kOperands[2], [0] and [2]. The 216 triples fit in 64 * 4 =
          // 256 places, and the rest repeat.
          const int i = l + kBatchLanes * c;
          batch->inputs[0][c][l] = kOperands[i % kOperandCount];
          batch->inputs[1][c][l] = kOperands[(i / kOperandCount) % kOperandCount];
          batch->inputs[2][c][l] = kOperands[(i / (kOperandCount * kOperandCount)) % kOperandCount];
        }
      program->runPixels(bindings, *batch);
      for (int t = 0; t < kTargetCount; ++t)
        for (int c = 0; c < 4; ++c)
          for (int l = 0; l < count; ++l) {
            // The operands are read back from the batch, so the expected value follows whatever
            // the filling loop stored.
            const float want =
                kTargets[t].expected(batch->inputs[0][c][l], batch->inputs[1][c][l], batch->inputs[2][c][l]);
            EXPECT_EQ(std::memcmp(&batch->outputs[t][c][l], &want, 4), 0)
                << gpu::spirv::laneIsaName(isa) << " build, " << kTargets[t].expression << ", " << count
                << " lanes, lane " << l << ", component " << c;
          }
    }
  }
  gpu::spirv::useLaneIsa(start);
}

// 15 bodies times 2 wide builds make 30 tests, and those for a missing build skip themselves.
INSTANTIATE_TEST_SUITE_P(Families, LaneIsa, testing::Combine(testing::ValuesIn(kCases), testing::ValuesIn(kWideIsas)),
                         [](const testing::TestParamInfo<LaneIsa::ParamType>& info) {
                           // Whatever is not Avx2 is labelled _Avx512, so a third family in
                           // kWideIsas needs a suffix of its own or the test names would collide.
                           const gpu::spirv::LaneIsa isa = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) +
                                  (isa == gpu::spirv::LaneIsa::Avx2 ? "_Avx2" : "_Avx512");
                         });

}  // namespace
