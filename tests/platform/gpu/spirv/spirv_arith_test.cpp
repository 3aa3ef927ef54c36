// Arithmetic, conversions, comparisons, swizzles and the GLSL.std.450
// functions: small pixel shaders in SPIR-V assembly over a 64-lane batch with
// per-lane inputs, checked against the same math in C++; HLSL where the
// compiler's choice of instruction is what is checked, and for the interface
// the compiler reports.
#include <cmath>
#include <functional>

#include "spirv_test_support.h"

namespace {

using spirv_test::Float4;

Float4 inputA(int l) { return {{float(l), l * 0.5f - 8.0f, 3.0f, -2.0f}}; }
Float4 inputB(int l) { return {{float(l % 5 + 1), 2.0f, float(l - 32), 0.25f}}; }

// A pixel shader in SPIR-V assembly with inputs %a (location 0) and %b
// (location 1), their components %a0..%a3 and %b0..%b3: body leaves the
// output in %r.
std::string arithModule(const std::string& body) {
  // The body lands inside the one function, after the inputs are loaded and split. SPIR-V wants
  // types and constants declared before any function, so a body can use only the constants listed
  // here; a new one has to be added to this list. Every id may be defined once per module, so a
  // body must not reuse a name from this text, and its %r must be a %v4float for the OpStore to be
  // valid.
  return R"(
               OpCapability Shader
       %glsl = OpExtInstImport "GLSL.std.450"
               OpMemoryModel Logical GLSL450
               OpEntryPoint Fragment %main "main" %ina %inb %out
               OpExecutionMode %main OriginUpperLeft
               OpDecorate %ina Location 0
               OpDecorate %inb Location 1
               OpDecorate %out Location 0
       %void = OpTypeVoid
     %fnVoid = OpTypeFunction %void
       %bool = OpTypeBool
     %v2bool = OpTypeVector %bool 2
      %float = OpTypeFloat 32
        %int = OpTypeInt 32 1
       %uint = OpTypeInt 32 0
    %v2float = OpTypeVector %float 2
    %v3float = OpTypeVector %float 3
    %v4float = OpTypeVector %float 4
      %ptrIn = OpTypePointer Input %v4float
     %ptrOut = OpTypePointer Output %v4float
        %ina = OpVariable %ptrIn Input
        %inb = OpVariable %ptrIn Input
        %out = OpVariable %ptrOut Output
         %f0 = OpConstant %float 0
         %f1 = OpConstant %float 1
         %f2 = OpConstant %float 2
         %f3 = OpConstant %float 3
         %f4 = OpConstant %float 4
         %f5 = OpConstant %float 5
         %f6 = OpConstant %float 6
         %f8 = OpConstant %float 8
        %f10 = OpConstant %float 10
        %f40 = OpConstant %float 40
        %f64 = OpConstant %float 64
       %f002 = OpConstant %float 0.02
       %f025 = OpConstant %float 0.25
        %f03 = OpConstant %float 0.3
        %f07 = OpConstant %float 0.7
        %f15 = OpConstant %float 1.5
        %f25 = OpConstant %float 2.5
     %v2zero = OpConstantComposite %v2float %f0 %f0
      %v2one = OpConstantComposite %v2float %f1 %f1
       %v201 = OpConstantComposite %v2float %f0 %f1
         %i1 = OpConstant %int 1
         %i2 = OpConstant %int 2
         %i3 = OpConstant %int 3
         %i5 = OpConstant %int 5
        %im3 = OpConstant %int -3
         %u1 = OpConstant %uint 1
         %u3 = OpConstant %uint 3
         %u9 = OpConstant %uint 9
        %u15 = OpConstant %uint 15
        %u28 = OpConstant %uint 28
       %main = OpFunction %void None %fnVoid
      %entry = OpLabel
          %a = OpLoad %v4float %ina
          %b = OpLoad %v4float %inb
         %a0 = OpCompositeExtract %float %a 0
         %a1 = OpCompositeExtract %float %a 1
         %a2 = OpCompositeExtract %float %a 2
         %a3 = OpCompositeExtract %float %a 3
         %b0 = OpCompositeExtract %float %b 0
         %b1 = OpCompositeExtract %float %b 1
         %b2 = OpCompositeExtract %float %b 2
         %b3 = OpCompositeExtract %float %b 3
)" + body + R"(
               OpStore %out %r
               OpReturn
               OpFunctionEnd
)";
}

// One row of a table: the shader body is run once over the whole batch, then expected is called
// for each lane with that lane's inputs. The name becomes the suffix of the test's name, so it
// must be unique within its table and use only letters, digits and underscores.
struct ArithCase {
  const char* name;
  std::string body;  // of arithModule, or of float4 PS(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : SV_Target
  std::function<Float4(const Float4& a, const Float4& b)> expected;
  float tolerance;  // relative; 0: exact
};
// googletest finds this overload by the argument's type and uses it to print the parameter;
// without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const ArithCase& c, std::ostream* os) { *os << c.name; }


// Reinterprets the bits, as OpBitcast does; a cast would convert the value instead, and reading
// through a float pointer would break the aliasing rules.
float asFloat(uint32_t u) { float f; std::memcpy(&f, &u, 4); return f; }

// With tolerance 0 the C++ must round exactly where the module rounds. Expected values therefore
// use float literals such as 0.3f and keep the module's order of operations; a double literal or a
// regrouped product could change the last bit and fail the case.
const ArithCase kCases[] = {
    {"MultiplyAdd", "%m = OpFMul %v4float %a %b\n%s = OpFAdd %v4float %m %a\n%r = OpFSub %v4float %s %b\n",
     [](const Float4& a, const Float4& b) {
       Float4 r;
       // Each product and sum is exact in float for these inputs, so fusing the multiply and the
       // add would not change the result. In lane 3 the first component is 3 * 4 + 3 - 4 = 11.
       for (int c = 0; c < 4; ++c) r[c] = a[c] * b[c] + a[c] - b[c];
       return r;
     }, 0},
    {"DivideAndNegate", "%n = OpFNegate %v4float %a\n%r = OpFDiv %v4float %n %b\n",
     [](const Float4& a, const Float4& b) {
       Float4 r;
       // In lane 32 b.z is 0, so the third component is -3 / 0, minus infinity on both sides;
       // EXPECT_EQ accepts equal infinities.
       for (int c = 0; c < 4; ++c) r[c] = -a[c] / b[c];
       return r;
     }, 0},
    {"SwizzleRead",
     "%s1 = OpVectorShuffle %v4float %a %a 3 2 1 0\n%s2 = OpVectorShuffle %v4float %b %b 0 0 1 1\n"
     "%r = OpFAdd %v4float %s1 %s2\n",
     [](const Float4& a, const Float4& b) { return Float4{{a[3] + b[0], a[2] + b[0], a[1] + b[1], a[0] + b[1]}}; }, 0},
    {"SwizzleWrite", "%t = OpVectorShuffle %v4float %a %b 0 4 2 6\n%r = OpCompositeInsert %v4float %a3 %t 0\n",
     [](const Float4& a, const Float4& b) { return Float4{{a[3], b[0], a[2], b[2]}}; }, 0},
    // Non-negative operands: where the remainder's sign rule cannot matter.
    {"FloatRemainder",
     "%x07 = OpFMul %float %a0 %f07\n%q1 = OpFRem %float %a0 %f3\n%q2 = OpFMod %float %x07 %f25\n"
     "%q3 = OpFRem %float %a0 %f4\n%r = OpCompositeConstruct %v4float %q1 %q2 %q3 %f0\n",
     [](const Float4& a, const Float4&) {
       // Lane 10 gives 10 mod 3 = 1, 7 mod 2.5 = 2 and 10 mod 4 = 2. The tolerance leaves room for
       // a remainder worked out by division and subtraction, which can round where std::fmod is
       // exact.
       return Float4{{std::fmod(a[0], 3.0f), std::fmod(a[0] * 0.7f, 2.5f), std::fmod(a[0], 4.0f), 0}};
     }, 1e-5f},
    {"ScalarTimesVector", "%r = OpVectorTimesScalar %v4float %b %a0\n",
     [](const Float4& a, const Float4& b) { return Float4{{a[0] * b[0], a[0] * b[1], a[0] * b[2], a[0] * b[3]}}; }, 0},
    {"IntegerOps",
     "%iy = OpConvertFToS %int %a1\n%ix = OpConvertFToS %int %a0\n%j = OpConvertFToS %int %b0\n"
     "%d = OpSDiv %int %iy %j\n%m = OpSRem %int %ix %i3\n%n = OpBitwiseAnd %int %ix %i5\n"
     "%sh = OpShiftLeftLogical %int %iy %i2\n%o = OpBitwiseOr %int %sh %i1\n"
     "%c0 = OpConvertSToF %float %d\n%c1 = OpConvertSToF %float %m\n%c2 = OpConvertSToF %float %n\n"
     "%c3 = OpConvertSToF %float %o\n%r = OpCompositeConstruct %v4float %c0 %c1 %c2 %c3\n",
     [](const Float4& a, const Float4& b) {
       // Both the C++ cast and OpConvertFToS cut towards zero, so -6.5 becomes -6 rather than -7.
       // Lane 3 has iy = -6 and j = 4: the quotient is -1, 3 % 3 is 0, 3 & 5 is 1, and -24 | 1 is
       // -23. The shift is written as iy * 4 because left-shifting a negative int is undefined
       // before C++20.
       int ix = int(a[0]), iy = int(a[1]), j = int(b[0]);
       return Float4{{float(iy / j), float(ix % 3), float(ix & 5), float((iy * 4) | 1)}};
     }, 0},
    {"UnsignedOps",
     "%u = OpConvertFToU %uint %a0\n%s = OpShiftRightLogical %uint %u %u1\n%m = OpIMul %uint %u %u3\n"
     "%x = OpBitwiseXor %uint %u %u15\n%d = OpUDiv %uint %u %u3\n"
     "%c0 = OpConvertUToF %float %s\n%c1 = OpConvertUToF %float %m\n%c2 = OpConvertUToF %float %x\n"
     "%c3 = OpConvertUToF %float %d\n%r = OpCompositeConstruct %v4float %c0 %c1 %c2 %c3\n",
     [](const Float4& a, const Float4&) {
       // The conversion is defined because a.x is never negative. Lane 20 gives 20 >> 1 = 10, 20 *
       // 3 = 60, 20 ^ 15 = 27 and 20 / 3 = 6.
       uint32_t u = uint32_t(a[0]);
       return Float4{{float(u >> 1), float(u * 3u), float(u ^ 0xFu), float(u / 3u)}};
     }, 0},
    {"ArithmeticShift",
     "%i = OpConvertFToS %int %a1\n%s = OpShiftRightArithmetic %int %i %i1\n%ui = OpBitcast %uint %i\n"
     "%us = OpShiftRightLogical %uint %ui %u28\n%is = OpBitcast %int %us\n%n = OpSNegate %int %i\n"
     "%ab = OpExtInst %int %glsl SAbs %i\n"
     "%c0 = OpConvertSToF %float %s\n%c1 = OpConvertSToF %float %is\n%c2 = OpConvertSToF %float %n\n"
     "%c3 = OpConvertSToF %float %ab\n%r = OpCompositeConstruct %v4float %c0 %c1 %c2 %c3\n",
     [](const Float4& a, const Float4&) {
       // Negative values tell the two right shifts apart. In lane 0 i is -8: the arithmetic shift
       // keeps the sign and gives -4, while the logical shift by 28 leaves the top four bits, 15.
       // The C++ has to go through uint32_t to get the logical one.
       int i = int(a[1]);
       return Float4{{float(i >> 1), float(int(uint32_t(i) >> 28)), float(-i), float(std::abs(i))}};
     }, 0},
    {"Conversions",
     "%c0i = OpConvertFToS %int %a1\n%c0 = OpConvertSToF %float %c0i\n"
     "%x15 = OpFMul %float %a0 %f15\n%c1u = OpConvertFToU %uint %x15\n%c1 = OpConvertUToF %float %c1u\n"
     "%zb = OpBitcast %uint %a2\n%zb1 = OpIAdd %uint %zb %u1\n%c2 = OpBitcast %float %zb1\n"
     "%nbz = OpFNegate %float %b2\n%nbz3 = OpFMul %float %nbz %f03\n%c3i = OpConvertFToS %int %nbz3\n"
     "%c3 = OpConvertSToF %float %c3i\n%r = OpCompositeConstruct %v4float %c0 %c1 %c2 %c3\n",
     [](const Float4& a, const Float4& b) {
       uint32_t bits;
       std::memcpy(&bits, &a.v[2], 4);
       // Adding 1 to the bits of 3.0f yields the next float above 3, so this component needs the
       // exact comparison: a tolerance would also accept an unchanged 3. In lane 3 the others are
       // -6.5 cut to -6, 4.5 cut to 4 and about 8.7 cut to 8.
       return Float4{{float(int(a[1])), float(uint32_t(a[0] * 1.5f)), asFloat(bits + 1u), float(int(-b[2] * 0.3f))}};
     }, 0},
    {"CompareAndSelect",
     "%g = OpFOrdGreaterThan %bool %a0 %b0\n%c0 = OpSelect %float %g %f1 %f0\n"
     "%le = OpFOrdLessThanEqual %bool %a1 %f0\n%na1 = OpFNegate %float %a1\n%c1 = OpSelect %float %le %a1 %na1\n"
     "%eq = OpFOrdEqual %bool %a0 %b2\n%c2 = OpSelect %float %eq %f5 %f6\n"
     "%axy = OpVectorShuffle %v2float %a %a 0 1\n%lt = OpFOrdLessThan %v2bool %axy %v2zero\n"
     "%an = OpAny %bool %lt\n%c3 = OpSelect %float %an %f1 %f2\n"
     "%r = OpCompositeConstruct %v4float %c0 %c1 %c2 %c3\n",
     [](const Float4& a, const Float4& b) {
       // Component 0 is 0 in lanes 0 to 4 and 1 from lane 5 on. Component 1 is minus the magnitude
       // of a.y: lane 3 keeps -6.5, lane 20 turns 2 into -2. The last is 1 while a.y is negative,
       // lanes 0 to 15, and becomes 2 at lane 16, where a.y is 0 and the strict comparison fails.
       return Float4{{a[0] > b[0] ? 1.f : 0.f, a[1] <= 0 ? a[1] : -a[1], a[0] == b[2] ? 5.f : 6.f,
                      (a[0] < 0 || a[1] < 0) ? 1.f : 2.f}};
     }, 0},
    {"BoolLogic",
     "%p = OpFOrdGreaterThan %bool %a0 %f10\n%q = OpFOrdLessThan %bool %a1 %f0\n"
     "%l0 = OpLogicalAnd %bool %p %q\n%l1 = OpLogicalOr %bool %p %q\n%l2 = OpLogicalNotEqual %bool %p %q\n"
     "%l3 = OpLogicalNot %bool %p\n"
     "%c0 = OpSelect %float %l0 %f1 %f0\n%c1 = OpSelect %float %l1 %f1 %f0\n%c2 = OpSelect %float %l2 %f1 %f0\n"
     "%c3 = OpSelect %float %l3 %f1 %f0\n%r = OpCompositeConstruct %v4float %c0 %c1 %c2 %c3\n",
     [](const Float4& a, const Float4&) {
       // Lanes 0 to 10 have q alone, lanes 11 to 15 have both, and from lane 16 on p alone.
       // OpLogicalNotEqual on bools is an exclusive or, hence p != q.
       bool p = a[0] > 10, q = a[1] < 0;
       return Float4{{float(p && q), float(p || q), float(p != q), float(!p)}};
     }, 0},
    {"RoundingFunctions",
     "%ab = OpExtInst %float %glsl FAbs %a1\n%y03 = OpFMul %float %a1 %f03\n%fl = OpExtInst %float %glsl Floor %y03\n"
     "%c0 = OpFAdd %float %ab %fl\n%y025 = OpFMul %float %a1 %f025\n%c1 = OpExtInst %float %glsl Fract %y025\n"
     "%y07 = OpFMul %float %a1 %f07\n%c2 = OpExtInst %float %glsl Ceil %y07\n%c3 = OpExtInst %float %glsl Trunc %y03\n"
     "%r = OpCompositeConstruct %v4float %c0 %c1 %c2 %c3\n",
     [](const Float4& a, const Float4&) {
       // Fract is x - floor(x), which stays non-negative for negative x, unlike the fraction
       // std::modf returns. In lane 3 f is -1.625 and its floor -2, so the result is 0.375;
       // multiplying by 0.25 is exact, so nothing is rounded here.
       float f = a[1] * 0.25f;
       return Float4{{std::fabs(a[1]) + std::floor(a[1] * 0.3f), f - std::floor(f), std::ceil(a[1] * 0.7f),
                      std::trunc(a[1] * 0.3f)}};
     }, 0},
    {"MinMaxClamp",
     "%c0 = OpExtInst %float %glsl FClamp %a0 %f2 %f40\n%mn = OpExtInst %float %glsl FMin %a0 %b2\n"
     "%mx = OpExtInst %float %glsl FMax %a1 %b1\n%c1 = OpFAdd %float %mn %mx\n"
     "%iy = OpConvertFToS %int %a1\n%sm = OpExtInst %int %glsl SMin %iy %im3\n%c2 = OpConvertSToF %float %sm\n"
     "%ux = OpConvertFToU %uint %a0\n%um = OpExtInst %uint %glsl UMax %ux %u9\n%c3 = OpConvertUToF %float %um\n"
     "%r = OpCompositeConstruct %v4float %c0 %c1 %c2 %c3\n",
     [](const Float4& a, const Float4& b) {
       // Lane 0 is clamped up to 2 and lane 63 down to 40. In lane 3 the second component is
       // min(3, -29) + max(-6.5, 2) = -27, the signed minimum is -6 and the unsigned maximum 9. No
       // input is NaN, so the differing NaN rules of FMin and std::fmin do not come into play.
       return Float4{{std::fmin(std::fmax(a[0], 2.f), 40.f), std::fmin(a[0], b[2]) + std::fmax(a[1], b[1]),
                      float(std::min(int(a[1]), -3)), float(std::max(uint32_t(a[0]), 9u))}};
     }, 0},
    {"LerpStepSign",
     "%c0 = OpExtInst %float %glsl FMix %a0 %b0 %f025\n%c1 = OpExtInst %float %glsl Step %f8 %a0\n"
     "%c2 = OpExtInst %float %glsl SmoothStep %f0 %f64 %a0\n%c3 = OpExtInst %float %glsl FSign %a1\n"
     "%r = OpCompositeConstruct %v4float %c0 %c1 %c2 %c3\n",
     [](const Float4& a, const Float4& b) {
       // SmoothStep clamps t to 0..1, but a.x / 64 already lies there, so the clamp is left out;
       // lane 32 has t = 0.5 and gives 0.5. Step returns 1 at the edge itself, so lane 8 is the
       // first to get 1, and lane 16 covers the sign of zero.
       float t = a[0] / 64.0f;
       return Float4{{a[0] * 0.75f + b[0] * 0.25f, a[0] < 8 ? 0.f : 1.f, t * t * (3 - 2 * t),
                      a[1] > 0 ? 1.f : (a[1] < 0 ? -1.f : 0.f)}};
     }, 1e-6f},
    {"PowersAndRoots",
     "%c0 = OpExtInst %float %glsl Sqrt %a0\n%x1 = OpFAdd %float %a0 %f1\n%c1 = OpExtInst %float %glsl InverseSqrt %x1\n"
     "%c2 = OpExtInst %float %glsl Pow %b0 %f25\n%e = OpExtInst %float %glsl Exp2 %a3\n"
     "%lg = OpExtInst %float %glsl Log2 %x1\n%c3 = OpFAdd %float %e %lg\n"
     "%r = OpCompositeConstruct %v4float %c0 %c1 %c2 %c3\n",
     [](const Float4& a, const Float4& b) {
       // Adding 1 keeps lane 0 away from 1 / sqrt(0) and log2(0), and b.x is at least 1, so Pow
       // never sees a zero or negative base. Lane 3 expects sqrt(3), 1 / 2, 4 to the power 2.5 =
       // 32, and 0.25 + 2 = 2.25.
       return Float4{{std::sqrt(a[0]), 1 / std::sqrt(a[0] + 1), std::pow(b[0], 2.5f),
                      std::exp2(a[3]) + std::log2(a[0] + 1)}};
     }, 1e-6f},
    {"Trigonometry",
     "%c0 = OpExtInst %float %glsl Sin %a1\n%c1 = OpExtInst %float %glsl Cos %a1\n"
     "%c2 = OpExtInst %float %glsl Atan2 %a1 %b0\n%x002 = OpFMul %float %a0 %f002\n"
     "%c3 = OpExtInst %float %glsl Tan %x002\n%r = OpCompositeConstruct %v4float %c0 %c1 %c2 %c3\n",
     [](const Float4& a, const Float4& b) {
       // Scaling by 0.02 keeps the tangent's argument at or below 1.26, short of the pole at pi /
       // 2, where a tiny error in the argument would outgrow the tolerance.
       return Float4{{std::sin(a[1]), std::cos(a[1]), std::atan2(a[1], b[0]), std::tan(a[0] * 0.02f)}};
     }, 1e-5f},
    {"VectorFunctions",
     "%a3v = OpVectorShuffle %v3float %a %a 0 1 2\n%b3v = OpVectorShuffle %v3float %b %b 0 1 2\n"
     "%c0 = OpDot %float %a3v %b3v\n%axy = OpVectorShuffle %v2float %a %a 0 1\n"
     "%bxy = OpVectorShuffle %v2float %b %b 0 1\n%c1 = OpExtInst %float %glsl Length %axy\n"
     "%c2 = OpExtInst %float %glsl Distance %axy %bxy\n%axz = OpVectorShuffle %v2float %a %a 0 2\n"
     "%axz1 = OpFAdd %v2float %axz %v2one\n%nz = OpExtInst %v2float %glsl Normalize %axz1\n"
     "%c3 = OpCompositeExtract %float %nz 0\n%r = OpCompositeConstruct %v4float %c0 %c1 %c2 %c3\n",
     [](const Float4& a, const Float4& b) {
       float dx = a[0] - b[0], dy = a[1] - b[1];
       // The normalized vector is (a.x + 1, a.z + 1) = (l + 1, 4), so its length is never 0. Only
       // its first component is checked: lane 2 has (3, 4) with length 5 and gives 0.6.
       float nx = a[0] + 1, nz = a[2] + 1;
       return Float4{{a[0] * b[0] + a[1] * b[1] + a[2] * b[2], std::sqrt(a[0] * a[0] + a[1] * a[1]),
                      std::sqrt(dx * dx + dy * dy), nx / std::sqrt(nx * nx + nz * nz)}};
     }, 1e-6f},
    {"CrossAndReflect",
     "%a3v = OpVectorShuffle %v3float %a %a 0 1 2\n%b3v = OpVectorShuffle %v3float %b %b 0 1 2\n"
     "%cr = OpExtInst %v3float %glsl Cross %a3v %b3v\n%axy = OpVectorShuffle %v2float %a %a 0 1\n"
     "%rf = OpExtInst %v2float %glsl Reflect %axy %v201\n%r = OpVectorShuffle %v4float %cr %rf 0 1 3 4\n",
     [](const Float4& a, const Float4& b) {
       // Reflecting about the normal (0, 1) just flips y. The module's last shuffle takes indices
       // 0 1 3 4 from a three-part and a two-part vector, so 3 and 4 are the reflection and the
       // cross product's z is dropped. Lane 3 expects 182.5, 99, 3 and 6.5.
       return Float4{{a[1] * b[2] - b[1] * a[2], a[2] * b[0] - b[2] * a[0], a[0], -a[1]}};
     }, 0},
};

// How HLSL's operators reach the executor: the compiler's choice of
// instruction decides the result.
const ArithCase kHlslCases[] = {
    // Negative dividends: HLSL's remainders take the dividend's sign, as C's do.
    {"RemainderOfNegativeDividends", "int i = int(a.y); return float4(fmod(a.y, 3), a.y % 2.5, i % 3, i % -3);",
     [](const Float4& a, const Float4&) {
       // Lane 0 has i = -8 and expects -2, -0.5, -2 and -2. A remainder that followed the
       // divisor's sign, as OpFMod and OpSMod do, would give 1 for -8 and 3.
       int i = int(a[1]);
       return Float4{{std::fmod(a[1], 3.0f), std::fmod(a[1], 2.5f), float(i % 3), float(i % -3)}};
     }, 1e-5f},
};

// Fills both inputs in every lane, runs the shader once, then checks lane by lane. The inputs go
// to locations 0 and 1, so a program must read a and b there: arithModule decorates them so, and
// the HLSL cases depend on TEXCOORD0 and TEXCOORD1 being given those locations.
void expectMatches(const gpu::ShaderProgram& program, const ArithCase& c) {
  auto batch = spirv_test::pixelBatch();
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    spirv_test::setInput(*batch, 0, l, inputA(l));
    spirv_test::setInput(*batch, 1, l, inputB(l));
  }
  gpu::ShaderBindings bindings;
  program.runPixels(bindings, *batch);
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    Float4 want = c.expected(inputA(l), inputB(l));
    Float4 got = spirv_test::output(*batch, 0, l);
    for (int k = 0; k < 4; ++k) {
      // EXPECT_EQ treats -0 and 0 as equal and never accepts NaN. The tolerance below is relative
      // only above magnitude 1: at 1e-6, a wanted 300 may be off by 0.0003, while anything smaller
      // than 1 may be off by 1e-6. A purely relative bound would be too tight where a result such
      // as a sine passes close to 0.
      if (c.tolerance == 0) EXPECT_EQ(got[k], want[k]) << "lane " << l << " component " << k;
      else EXPECT_NEAR(got[k], want[k], c.tolerance * std::max(1.0f, std::fabs(want[k]))) << "lane " << l << " component " << k;
    }
  }
}

class Arithmetic : public testing::TestWithParam<ArithCase> {};

TEST_P(Arithmetic, MatchesReference) {
  auto program = spirv_test::buildAssembly(arithModule(GetParam().body));
  // A module that fails to build has to end the test here, since the next line dereferences the
  // program.
  ASSERT_TRUE(program);
  expectMatches(*program, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modules, Arithmetic, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ArithCase>& info) { return std::string(info.param.name); });

// A fixture type of its own, because the body of these cases is HLSL and takes another build path
// from the assembly suite, though both share the case type and expectMatches.
class HlslArithmetic : public testing::TestWithParam<ArithCase> {};

TEST_P(HlslArithmetic, MatchesReference) {
  const ArithCase& c = GetParam();
  // The body is pasted in as the whole of the function, so it has to contain its own return
  // statement and may declare locals.
  std::string source = std::string("float4 PS(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : SV_Target {\n") +
                       c.body + "\n}\n";
  auto program = spirv_test::build(source, "PS", "ps_5_0");
  ASSERT_TRUE(program);
  expectMatches(*program, c);
}

INSTANTIATE_TEST_SUITE_P(Shaders, HlslArithmetic, testing::ValuesIn(kHlslCases),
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
    // BuiltIn::None marks an ordinary input, here uv alone; it must report the two components
    // declared, not a full four.
    if (in.builtin == gpu::BuiltIn::None) {
      sawUv = true;
      EXPECT_EQ(in.components, 2);
    }
  }
  EXPECT_TRUE(sawPosition);
  EXPECT_TRUE(sawUv);
  ASSERT_EQ(program->outputs().size(), 1u);
  int target = program->outputs()[0].location;
  // The location indexes batch->outputs below, so a negative one has to stop the test. It is taken
  // from the program, not assumed to be 1 from SV_Target1, and the location of uv is looked up in
  // the same way.
  ASSERT_GE(target, 0);
  int uvLocation = -1;
  for (const auto& in : program->inputs())
    if (in.builtin == gpu::BuiltIn::None) uvLocation = in.location;
  auto batch = spirv_test::pixelBatch();
  for (int l = 0; l < gpu::kBatchLanes; ++l) spirv_test::setInput(*batch, uvLocation, l, {{1.0f, 2.0f, 0, 0}});
  gpu::ShaderBindings bindings;
  program->runPixels(bindings, *batch);
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    // SV_Position holds pixel centres, hence the half. Where laneX is 3 the shader adds 3.5 to uv
    // (1, 2), giving 4.5 and 5.5; these sums are exact, so equality is fair.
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
  // Inputs are matched by name, so the order in which the compiler lists them does not matter.
  // Each has a different modifier, and c, with none, must report the perspective default.
  for (const auto& in : program->inputs()) {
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
  // Without this count the loop would pass silently if no name matched, since each check sits
  // inside a name's branch.
  EXPECT_EQ(seen, 3) << "input names changed";
}

}  // namespace
