// Arithmetic, conversions, comparisons, swizzles and the GLSL.std.450
// functions: small pixel shaders over a 64-lane batch with per-lane inputs,
// checked against the same math in C++.
#include <cmath>
#include <functional>

#include "spirv_test_support.h"

namespace {

using spirv_test::Float4;

// Over lanes 0 to 63, x runs from 0 to 63 and y from -8 to 23.5 in halves, crossing zero at lane
// 16, so one batch covers negative, zero and positive values. Each is exact in a float, which the
// cases with tolerance 0 lean on.
Float4 inputA(int l) { return {{float(l), l * 0.5f - 8.0f, 3.0f, -2.0f}}; }
// x cycles through 1 to 5 and is never zero, so it can serve as an integer divisor. z runs from
// -32 to 31 and is zero at lane 32.
Float4 inputB(int l) { return {{float(l % 5 + 1), 2.0f, float(l - 32), 0.25f}}; }

struct ArithCase {
  const char* name;
  const char* body;  // of float4 PS(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : SV_Target
  // Called once per lane with the same inputs the shader got.
  std::function<Float4(const Float4& a, const Float4& b)> expected;
  float tolerance;  // relative; 0: exact
};
void PrintTo(const ArithCase& c, std::ostream* os) { *os << c.name; }


// Copies the bits instead of converting the value; reading them through a cast pointer would break
// C++'s aliasing rules.
float asFloat(uint32_t u) { float f; std::memcpy(&f, &u, 4); return f; }

const ArithCase kCases[] = {
    {"MultiplyAdd", "return a * b + a - b;",
     [](const Float4& a, const Float4& b) {
       Float4 r;
       for (int c = 0; c < 4; ++c) r[c] = a[c] * b[c] + a[c] - b[c];
       return r;
     }, 0},
    {"DivideAndNegate", "return -a / b;",
     [](const Float4& a, const Float4& b) {
       Float4 r;
       // At lane 32 b.z is zero and the third component is -3 / 0, minus infinity. Infinities of
       // the same sign compare equal, so the exact check still works there.
       for (int c = 0; c < 4; ++c) r[c] = -a[c] / b[c];
       return r;
     }, 0},
    {"SwizzleRead", "return a.wzyx + b.xxyy;",
     [](const Float4& a, const Float4& b) { return Float4{{a[3] + b[0], a[2] + b[0], a[1] + b[1], a[0] + b[1]}}; }, 0},
    {"SwizzleWrite", "float4 r = a; r.yw = b.xz; r.x = a.w; return r;",
     [](const Float4& a, const Float4& b) { return Float4{{a[3], b[0], a[2], b[2]}}; }, 0},
    // Non-negative operands: where the remainder's sign rule cannot matter.
    {"FloatRemainder", "return float4(fmod(a.x, 3), fmod(a.x * 0.7, 2.5), a.x % 4, 0);",
     [](const Float4& a, const Float4&) {
       return Float4{{std::fmod(a[0], 3.0f), std::fmod(a[0] * 0.7f, 2.5f), std::fmod(a[0], 4.0f), 0}};
     }, 1e-5f},
    // Negative dividends: HLSL's remainders take the dividend's sign, as C's do.
    {"RemainderOfNegativeDividends", "int i = int(a.y); return float4(fmod(a.y, 3), a.y % 2.5, i % 3, i % -3);",
     [](const Float4& a, const Float4&) {
       // The conversion truncates toward zero. Lane 0 has a.y = -8, which gives -2, -0.5, -2 and
       // -2: the divisor's sign in i % -3 makes no difference.
       int i = int(a[1]);
       return Float4{{std::fmod(a[1], 3.0f), std::fmod(a[1], 2.5f), float(i % 3), float(i % -3)}};
     }, 1e-5f},
    {"ScalarTimesVector", "return a.x * b;",
     [](const Float4& a, const Float4& b) { return Float4{{a[0] * b[0], a[0] * b[1], a[0] * b[2], a[0] * b[3]}}; }, 0},
    {"IntegerOps",
     "int4 i = int4(a); int j = int(b.x); return float4(i.y / j, i.x % 3, i.x & 5, (i.y << 2) | 1);",
     [](const Float4& a, const Float4& b) {
       // The shader's shift is written as iy * 4 because shifting a negative int left is undefined
       // in C++ before C++20. At lane 0, iy = -8 gives -32 | 1 = -31.
       int ix = int(a[0]), iy = int(a[1]), j = int(b[0]);
       return Float4{{float(iy / j), float(ix % 3), float(ix & 5), float((iy * 4) | 1)}};
     }, 0},
    {"UnsignedOps", "uint u = uint(a.x); return float4(u >> 1, u * 3u, u ^ 0xFu, u / 3u);",
     [](const Float4& a, const Float4&) {
       uint32_t u = uint32_t(a[0]);
       return Float4{{float(u >> 1), float(u * 3u), float(u ^ 0xFu), float(u / 3u)}};
     }, 0},
    {"ArithmeticShift", "int i = int(a.y); return float4(i >> 1, asint(asuint(i) >> 28), -i, abs(i));",
     [](const Float4& a, const Float4&) {
       // Sets a sign-extending shift beside a zero-filling one: for i = -8, i >> 1 is -4 while the
       // unsigned shift by 28 leaves 15. An odd value rounds down, so -7 >> 1 is -4, not -3.
       int i = int(a[1]);
       return Float4{{float(i >> 1), float(int(uint32_t(i) >> 28)), float(-i), float(std::abs(i))}};
     }, 0},
    {"Conversions", "return float4(int(a.y), uint(a.x * 1.5), asfloat(asuint(a.z) + 1u), float(int(-b.z * 0.3)));",
     [](const Float4& a, const Float4& b) {
       // a.z is 3, whose bits are 0x40400000; adding 1 to them gives the next float above 3, so
       // the exact check would notice a single lost bit.
       uint32_t bits;
       std::memcpy(&bits, &a.v[2], 4);
       return Float4{{float(int(a[1])), float(uint32_t(a[0] * 1.5f)), asFloat(bits + 1u), float(int(-b[2] * 0.3f))}};
     }, 0},
    {"CompareAndSelect",
     "return float4(a.x > b.x ? 1 : 0, a.y <= 0 ? a.y : -a.y, a.x == b.z ? 5 : 6, any(a.xy < 0) ? 1 : 2);",
     [](const Float4& a, const Float4& b) {
       return Float4{{a[0] > b[0] ? 1.f : 0.f, a[1] <= 0 ? a[1] : -a[1], a[0] == b[2] ? 5.f : 6.f,
                      (a[0] < 0 || a[1] < 0) ? 1.f : 2.f}};
     }, 0},
    {"BoolLogic",
     "bool p = a.x > 10; bool q = a.y < 0; return float4(p && q, p || q, p != q, !p);",
     [](const Float4& a, const Float4&) {
       // q alone holds in lanes 0 to 10, both in 11 to 15, and p alone from 16 on.
       bool p = a[0] > 10, q = a[1] < 0;
       return Float4{{float(p && q), float(p || q), float(p != q), float(!p)}};
     }, 0},
    {"RoundingFunctions", "return float4(abs(a.y) + floor(a.y * 0.3), frac(a.y * 0.25), ceil(a.y * 0.7), trunc(a.y * 0.3));",
     [](const Float4& a, const Float4&) {
       // frac is x - floor(x), so it stays non-negative for negative input: a.y = -7.5 gives f =
       // -1.875, floor -2 and a fraction of 0.125.
       float f = a[1] * 0.25f;
       return Float4{{std::fabs(a[1]) + std::floor(a[1] * 0.3f), f - std::floor(f), std::ceil(a[1] * 0.7f),
                      std::trunc(a[1] * 0.3f)}};
     }, 0},
    {"MinMaxClamp", "return float4(clamp(a.x, 2, 40), min(a.x, b.z) + max(a.y, b.y), min(int(a.y), -3), max(uint(a.x), 9u));",
     [](const Float4& a, const Float4& b) {
       // Lane 0 is raised to 2 and lane 50 is cut to 40. The last two components take the signed
       // and unsigned integer forms, apart from the float ones.
       return Float4{{std::fmin(std::fmax(a[0], 2.f), 40.f), std::fmin(a[0], b[2]) + std::fmax(a[1], b[1]),
                      float(std::min(int(a[1]), -3)), float(std::max(uint32_t(a[0]), 9u))}};
     }, 0},
    {"LerpStepSign", "return float4(lerp(a.x, b.x, 0.25), step(8, a.x), smoothstep(0, 64, a.x), sign(a.y));",
     [](const Float4& a, const Float4& b) {
       // a.x stays within 0 to 63, so t is already in [0, 1) and needs none of smoothstep's
       // clamping. Lane 32 has t = 0.5 and gives 0.5. step yields 1 at equality, hence the < for
       // lane 8.
       float t = a[0] / 64.0f;
       return Float4{{a[0] * 0.75f + b[0] * 0.25f, a[0] < 8 ? 0.f : 1.f, t * t * (3 - 2 * t),
                      a[1] > 0 ? 1.f : (a[1] < 0 ? -1.f : 0.f)}};
     }, 1e-6f},
    {"PowersAndRoots", "return float4(sqrt(a.x), rsqrt(a.x + 1), pow(b.x, 2.5), exp2(a.w) + log2(a.x + 1));",
     [](const Float4& a, const Float4& b) {
       // Adding 1 keeps the reciprocal root and the logarithm away from zero at lane 0. At lane 3
       // the last component is 0.25 + 2 = 2.25.
       return Float4{{std::sqrt(a[0]), 1 / std::sqrt(a[0] + 1), std::pow(b[0], 2.5f),
                      std::exp2(a[3]) + std::log2(a[0] + 1)}};
     }, 1e-6f},
    {"Trigonometry", "return float4(sin(a.y), cos(a.y), atan2(a.y, b.x), tan(a.x * 0.02));",
     [](const Float4& a, const Float4& b) {
       // The tangent's argument reaches at most 63 * 0.02 = 1.26, short of the pole at pi / 2,
       // where small errors would be magnified.
       return Float4{{std::sin(a[1]), std::cos(a[1]), std::atan2(a[1], b[0]), std::tan(a[0] * 0.02f)}};
     }, 1e-5f},
    {"VectorFunctions", "return float4(dot(a.xyz, b.xyz), length(a.xy), distance(a.xy, b.xy), normalize(a.xz + 1).x);",
     [](const Float4& a, const Float4& b) {
       float dx = a[0] - b[0], dy = a[1] - b[1];
       // nz is 4 in each lane, so the length is never zero. Lane 2 gives 3 / 5 = 0.6.
       float nx = a[0] + 1, nz = a[2] + 1;
       return Float4{{a[0] * b[0] + a[1] * b[1] + a[2] * b[2], std::sqrt(a[0] * a[0] + a[1] * a[1]),
                      std::sqrt(dx * dx + dy * dy), nx / std::sqrt(nx * nx + nz * nz)}};
     }, 1e-6f},
    {"CrossAndReflect", "float3 c = cross(a.xyz, b.xyz); return float4(c.x, c.y, reflect(a.xy, float2(0, 1)));",
     [](const Float4& a, const Float4& b) {
       // Reflecting about the unit normal (0, 1) only flips y. At lane 0 the result is (250, 3, 0,
       // 8).
       return Float4{{a[1] * b[2] - b[1] * a[2], a[2] * b[0] - b[2] * a[0], a[0], -a[1]}};
     }, 0},
};

class Arithmetic : public testing::TestWithParam<ArithCase> {};

TEST_P(Arithmetic, MatchesReference) {
  const ArithCase& c = GetParam();
  std::string source = std::string("float4 PS(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : SV_Target {\n") +
                       c.body + "\n}\n";
  auto program = spirv_test::build(source, "PS", "ps_5_0");
  // build() has already reported why it failed; this only stops a null program from being run.
  ASSERT_TRUE(program);
  auto batch = spirv_test::pixelBatch();
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    spirv_test::setInput(*batch, 0, l, inputA(l));
    spirv_test::setInput(*batch, 1, l, inputB(l));
  }
  // Left empty: the shaders in the table use no textures, samplers or constant buffers.
  gpu::ShaderBindings bindings;
  program->runPixels(bindings, *batch);
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    Float4 want = c.expected(inputA(l), inputB(l));
    Float4 got = spirv_test::output(*batch, 0, l);
    for (int k = 0; k < 4; ++k) {
      // The tolerance scales with the expected value but never drops below its own size: at 1e-5,
      // a value of 100 may be off by 1e-3 and a value of 0.01 by 1e-5.
      if (c.tolerance == 0) EXPECT_EQ(got[k], want[k]) << "lane " << l << " component " << k;
      else EXPECT_NEAR(got[k], want[k], c.tolerance * std::max(1.0f, std::fabs(want[k]))) << "lane " << l << " component " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shaders, Arithmetic, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ArithCase>& info) { return std::string(info.param.name); });

TEST(ShaderInterface, ReportsInputsAndOutputsByLocation) {
  auto program = spirv_test::build(
      "float4 PS(float4 pos : SV_Position, float2 uv : TEXCOORD3) : SV_Target1 { return pos.x + uv.xyxy; }", "PS",
      "ps_5_0");
  ASSERT_TRUE(program);
  EXPECT_EQ(program->stage(), gpu::ShaderStage::Pixel);
  bool sawPosition = false, sawUv = false;
  for (const auto& in : program->inputs()) {
    if (in.builtin == gpu::BuiltIn::FragCoord) sawPosition = true;
    if (in.builtin == gpu::BuiltIn::None) {
      sawUv = true;
      EXPECT_EQ(in.components, 2);
    }
  }
  EXPECT_TRUE(sawPosition);
  EXPECT_TRUE(sawUv);
  ASSERT_EQ(program->outputs().size(), 1u);
  // The output slot is read from the reported interface instead of being assumed from SV_Target1;
  // uv's location is found the same way below.
  int target = program->outputs()[0].location;
  ASSERT_GE(target, 0);
  int uvLocation = -1;
  for (const auto& in : program->inputs())
    if (in.builtin == gpu::BuiltIn::None) uvLocation = in.location;
  auto batch = spirv_test::pixelBatch();
  for (int l = 0; l < gpu::kBatchLanes; ++l) spirv_test::setInput(*batch, uvLocation, l, {{1.0f, 2.0f, 0, 0}});
  gpu::ShaderBindings bindings;
  program->runPixels(bindings, *batch);
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    // fragCoord holds pixel centres, and the scalar pos.x is added to each component of uv.xyxy,
    // so lane 0 gives 0.5 + 1 = 1.5 and 0.5 + 2 = 2.5.
    float x = spirv_test::laneX(l) + 0.5f;
    EXPECT_EQ(batch->outputs[target][0][l], x + 1.0f);
    EXPECT_EQ(batch->outputs[target][1][l], x + 2.0f);
  }
}

TEST(ShaderInterface, ReportsInterpolationModifiers) {
  auto program = spirv_test::build(
      "float4 PS(nointerpolation float4 a : TEXCOORD0, noperspective float4 b : TEXCOORD1, float4 c : TEXCOORD2)"
      " : SV_Target { return a + b + c; }",
      "PS", "ps_5_0");
  ASSERT_TRUE(program);
  ASSERT_EQ(program->inputs().size(), 3u);
  int seen = 0;
  for (const auto& in : program->inputs()) {
    // Matched by name, so the order in which the inputs are reported does not matter.
    if (in.name == "a") {
      EXPECT_EQ(in.interpolation, gpu::Interpolation::Flat);
      ++seen;
    } else if (in.name == "b") {
      EXPECT_EQ(in.interpolation, gpu::Interpolation::NoPerspective);
      ++seen;
    } else if (in.name == "c") {
      EXPECT_EQ(in.interpolation, gpu::Interpolation::Perspective);
      ++seen;
    }
  }
  // An input under another name would skip its interpolation check silently; the count turns that
  // into a failure.
  EXPECT_EQ(seen, 3) << "input names changed";
}

}  // namespace
