// Structured control flow over one batch whose lanes take different paths:
// loops with per-lane trip counts, divergent branches, switch, discard, values
// that leave a loop at different iterations, dynamically indexed arrays.  The
// modules are SPIR-V assembly, so a failure here is the executor's.
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "spirv_test_support.h"

namespace {

// A pixel shader in SPIR-V assembly, so that what runs is exactly the control
// flow written here: the entry block declares `variables`, loads the input
// into %x, %y (and %ix = int(x)), and runs `body`, which ends in a block that
// leaves the red channel in %r (written to all four channels).  Early returns
// store %out themselves.  decorations and declarations go with the module's
// own.
std::string controlModule(const std::string& body, const std::string& variables = "",
                          const std::string& decorations = "", const std::string& declarations = "") {
  // The splice points follow SPIR-V's required order: `decorations` must come before the first
  // type, `declarations` may use the types and constants above them, and `variables` must open the
  // entry block because Function variables have to be its first instructions. The input loads stay
  // in %entry, so a body's phis name %entry as the predecessor for values on the way in. The
  // body's last block is left without a terminator, since the closing store and return are
  // appended to it. Ids are unique per module, which is why bodies use names such as %in1 and %i3x
  // next to the constants %i1 and %i3.
  return R"(
               OpCapability Shader
               OpMemoryModel Logical GLSL450
               OpEntryPoint Fragment %main "main" %in %out
               OpExecutionMode %main OriginUpperLeft
               OpDecorate %in Location 0
               OpDecorate %out Location 0
)" + decorations + R"(
       %void = OpTypeVoid
     %fnVoid = OpTypeFunction %void
       %bool = OpTypeBool
      %float = OpTypeFloat 32
        %int = OpTypeInt 32 1
       %uint = OpTypeInt 32 0
    %v4float = OpTypeVector %float 4
      %ptrIn = OpTypePointer Input %v4float
     %ptrOut = OpTypePointer Output %v4float
   %ptrFloat = OpTypePointer Function %float
     %ptrInt = OpTypePointer Function %int
         %u4 = OpConstant %uint 4
       %arr4 = OpTypeArray %float %u4
     %ptrArr = OpTypePointer Function %arr4
         %in = OpVariable %ptrIn Input
        %out = OpVariable %ptrOut Output
         %i0 = OpConstant %int 0
         %i1 = OpConstant %int 1
         %i3 = OpConstant %int 3
         %i4 = OpConstant %int 4
         %i5 = OpConstant %int 5
         %i8 = OpConstant %int 8
         %i9 = OpConstant %int 9
        %i20 = OpConstant %int 20
       %i100 = OpConstant %int 100
         %f0 = OpConstant %float 0
      %fhalf = OpConstant %float 0.5
         %f1 = OpConstant %float 1
         %f2 = OpConstant %float 2
         %f3 = OpConstant %float 3
         %f4 = OpConstant %float 4
         %f5 = OpConstant %float 5
         %f7 = OpConstant %float 7
         %f9 = OpConstant %float 9
        %f10 = OpConstant %float 10
        %f20 = OpConstant %float 20
        %f40 = OpConstant %float 40
      %fm100 = OpConstant %float -100
    %arr1234 = OpConstantComposite %arr4 %f1 %f2 %f3 %f4
)" + declarations + R"(
       %main = OpFunction %void None %fnVoid
      %entry = OpLabel
)" + variables + R"(
          %a = OpLoad %v4float %in
          %x = OpCompositeExtract %float %a 0
          %y = OpCompositeExtract %float %a 1
         %ix = OpConvertFToS %int %x
)" + body + R"(
        %res = OpCompositeConstruct %v4float %r %r %r %r
               OpStore %out %res
               OpReturn
               OpFunctionEnd
)";
}

// Lane l gets x = l, y = l % 7 - 3.
struct ControlCase {
  // Also becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  // `variables` holds OpVariable lines for the entry block and stays empty when a case works on
  // ids alone. Note that controlModule takes these two in the opposite order.
  std::string variables, body;  // of controlModule
  // The same computation in plain C++. It can use % where the module uses OpSRem because x is a
  // lane number and so is not negative.
  std::function<float(float x, float y)> expected;  // of the red channel
};
// googletest finds this overload by argument lookup and prints the name for a failing parameter
// instead of a dump of the struct's bytes.
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

// Each entry gives the same algorithm twice, as SPIR-V and as a scalar function of one lane's x
// and y, so the two have to be changed together. Every entry is built as a module of its own, so
// ids such as %head and %done can be reused between entries.
const ControlCase kCases[] = {
    // Phis on the loop header; the sum is read after the loop.
    {"LoopWithPerLaneTripCount", "", R"(
               OpBranch %head
       %head = OpLabel
         %sp = OpPhi %float %f0 %entry %sn %cont
         %ip = OpPhi %int %i0 %entry %in1 %cont
               OpLoopMerge %done %cont None
         %go = OpSLessThan %bool %ip %ix
               OpBranchConditional %go %body %done
       %body = OpLabel
         %fi = OpConvertSToF %float %ip
         %sn = OpFAdd %float %sp %fi
               OpBranch %cont
       %cont = OpLabel
        %in1 = OpIAdd %int %ip %i1
               OpBranch %head
       %done = OpLabel
          %r = OpCopyObject %float %sp
)",
     [](float x, float) { float s = 0; for (int i = 0; i < int(x); ++i) s += i; return s; }},
    {"DivergentIfElse", "", R"(
         %c1 = OpFOrdLessThan %bool %x %f20
               OpSelectionMerge %m1 None
               OpBranchConditional %c1 %t1 %e1
         %t1 = OpLabel
         %x2 = OpFMul %float %x %f2
               OpBranch %m1
         %e1 = OpLabel
         %c2 = OpFOrdGreaterThan %bool %y %f0
               OpSelectionMerge %m2 None
               OpBranchConditional %c2 %t2 %e2
         %t2 = OpLabel
               OpBranch %m2
         %e2 = OpLabel
               OpBranch %m2
         %m2 = OpLabel
         %r2 = OpPhi %float %y %t2 %fm100 %e2
               OpBranch %m1
         %m1 = OpLabel
          %r = OpPhi %float %x2 %t1 %r2 %m2
)",
     [](float x, float y) { return x < 20 ? x * 2 : (y > 0 ? y : -100.0f); }},
    // A break from the body: the merge block's phi takes the exiting iteration's value.
    {"BreakKeepsValueOfExitIteration", "", R"(
               OpBranch %head
       %head = OpLabel
         %ip = OpPhi %int %i0 %entry %in1 %cont
         %lp = OpPhi %float %f0 %entry %last %cont
               OpLoopMerge %done %cont None
         %go = OpSLessThan %bool %ip %i100
               OpBranchConditional %go %body %done
       %body = OpLabel
        %i3x = OpIMul %int %ip %i3
        %fi3 = OpConvertSToF %float %i3x
       %last = OpFAdd %float %fi3 %y
         %sq = OpIMul %int %ip %ip
        %fsq = OpConvertSToF %float %sq
        %brk = OpFOrdGreaterThanEqual %bool %fsq %x
               OpBranchConditional %brk %done %cont
       %cont = OpLabel
        %in1 = OpIAdd %int %ip %i1
               OpBranch %head
       %done = OpLabel
          %r = OpPhi %float %lp %head %last %body
)",
     [](float x, float y) {
       // Stands for both sources of the phi at %done: %lp arrives from %head when the count runs
       // out, %last from %body on the break.
       float last = 0;
       // The assignment comes before the test, so the iteration that breaks still counts. Lane 10
       // has x = 10 and y = 0: i = 3 gives 9, which is below 10, then i = 4 sets last to 12 and 16
       // >= 10 breaks, so the result is 12. The limit of 100 matters only for x above 99 * 99 =
       // 9801.
       for (int i = 0; i < 100; ++i) { last = i * 3 + y; if (i * i >= x) break; }
       return last;
     }},
    // A value made in the loop and read after it without a phi.
    {"ValueDefinedInLoopUsedAfterIt", "", R"(
               OpBranch %head
       %head = OpLabel
         %ip = OpPhi %int %i0 %entry %in1 %cont
               OpLoopMerge %done %cont None
               OpBranch %body
       %body = OpLabel
         %fi = OpConvertSToF %float %ip
         %xi = OpFMul %float %x %fi
          %v = OpFAdd %float %xi %y
        %big = OpFOrdGreaterThan %bool %v %f10
       %many = OpSGreaterThan %bool %ip %i20
        %brk = OpLogicalOr %bool %big %many
               OpBranchConditional %brk %done %cont
       %cont = OpLabel
        %in1 = OpIAdd %int %ip %i1
               OpBranch %head
       %done = OpLabel
          %r = OpCopyObject %float %v
)",
     [](float x, float y) {
       // In the module %v is defined in %body, the only block that leaves the loop, so it
       // dominates %done and may be read there without a phi. A lane that has left must keep its
       // own %v while other lanes go on recomputing the same id.
       float v = 0;
       int i = 0;
       // Lane 4 (x = 4, y = 1) sees 1, 5, 9 and 13 and leaves at i = 3 with 13. Lane 0 (x = 0, y =
       // -3) never gets above 10, so the second condition is what ends it, at i = 21 with -3.
       while (true) { v = x * i + y; if (v > 10 || i > 20) break; i++; }
       return v;
     }},
    // The loop's last read of the array must survive later iterations of other lanes.
    {"MemoryReadInLoopUsedAfterIt", "%arr = OpVariable %ptrArr Function %arr1234\n", R"(
               OpBranch %head
       %head = OpLabel
         %ip = OpPhi %int %i0 %entry %in1 %cont
               OpLoopMerge %done %cont None
               OpBranch %body
       %body = OpLabel
        %sum = OpIAdd %int %ip %ix
          %j = OpBitwiseAnd %int %sum %i3
         %pj = OpAccessChain %ptrFloat %arr %j
         %aj = OpLoad %float %pj
          %v = OpFAdd %float %aj %y
               OpStore %pj %v
        %big = OpFOrdGreaterThan %bool %v %f9
       %many = OpSGreaterThan %bool %ip %i9
        %brk = OpLogicalOr %bool %big %many
               OpBranchConditional %brk %done %cont
       %cont = OpLabel
        %in1 = OpIAdd %int %ip %i1
               OpBranch %head
       %done = OpLabel
          %r = OpCopyObject %float %v
)",
     [](float x, float y) {
       // Matches the %arr1234 initializer. Every lane writes to its array at its own indices, so
       // each needs separate storage that starts from these four values.
       float arr[4] = {1, 2, 3, 4}, v = 0;
       int i = 0;
       // The sum is stored back, so a later visit to the same element builds on it. Lane 6 (x = 6,
       // y = 3) starts at j = 2 and computes 6, 7, 4, 5, 9 and 10, leaving with 10 at i = 5. With
       // y <= 0 no element can exceed 4, so those lanes run until i = 10.
       while (true) { int j = (i + int(x)) & 3; v = arr[j] + y; arr[j] = v; if (v > 9 || i > 9) break; i++; }
       return v;
     }},
    // A branch straight to the continue target, a selection inside the body.
    {"ContinueAndNestedBranches", "", R"(
               OpBranch %head
       %head = OpLabel
         %ip = OpPhi %int %i0 %entry %in1 %cont
         %sp = OpPhi %float %f0 %entry %sc %cont
               OpLoopMerge %done %cont None
         %go = OpSLessThan %bool %ip %i8
               OpBranchConditional %go %body %done
       %body = OpLabel
         %m8 = OpSRem %int %ix %i8
       %skip = OpIEqual %bool %ip %m8
               OpBranchConditional %skip %cont %work
       %work = OpLabel
        %pos = OpFOrdGreaterThan %bool %y %f0
               OpSelectionMerge %join None
               OpBranchConditional %pos %add %sub
        %add = OpLabel
         %fi = OpConvertSToF %float %ip
         %sa = OpFAdd %float %sp %fi
               OpBranch %join
        %sub = OpLabel
         %ss = OpFSub %float %sp %f1
               OpBranch %join
       %join = OpLabel
         %sj = OpPhi %float %sa %add %ss %sub
               OpBranch %cont
       %cont = OpLabel
         %sc = OpPhi %float %sp %body %sj %join
        %in1 = OpIAdd %int %ip %i1
               OpBranch %head
       %done = OpLabel
          %r = OpCopyObject %float %sp
)",
     [](float x, float y) {
       // This running sum is three phis in the module: %sp at the header, %sj where the inner
       // selection joins, and %sc at the continue target, which takes %sp unchanged from lanes
       // that skipped the work.
       float s = 0;
       // Every lane skips exactly one of the eight iterations, but not the same one, and
       // `continue` still advances i just as %cont does. Lane 4 (y = 1) adds 0 to 7 without 4 and
       // gets 24; a lane with y <= 0 subtracts 1 seven times and gets -7.
       for (int i = 0; i < 8; ++i) { if (i == int(x) % 8) continue; if (y > 0) s += i; else s -= 1; }
       return s;
     }},
    // Counters and the sum in Function variables, an inner loop in the outer's body.
    {"NestedLoops", "%s = OpVariable %ptrFloat Function\n%i = OpVariable %ptrInt Function\n%j = OpVariable %ptrInt Function\n",
     R"(
          %n = OpSRem %int %ix %i5
               OpStore %s %f0
               OpStore %i %i0
               OpBranch %oh
         %oh = OpLabel
               OpLoopMerge %od %oc None
               OpBranch %ochk
       %ochk = OpLabel
         %iv = OpLoad %int %i
         %og = OpSLessThan %bool %iv %n
               OpBranchConditional %og %ob %od
         %ob = OpLabel
               OpStore %j %i0
               OpBranch %ih
         %ih = OpLabel
               OpLoopMerge %id %ic None
               OpBranch %ichk
       %ichk = OpLabel
         %jv = OpLoad %int %j
         %ig = OpSLessThanEqual %bool %jv %iv
               OpBranchConditional %ig %ib %id
         %ib = OpLabel
         %j1 = OpIAdd %int %jv %i1
         %fj = OpConvertSToF %float %j1
         %sv = OpLoad %float %s
         %sn = OpFAdd %float %sv %fj
               OpStore %s %sn
               OpBranch %ic
         %ic = OpLabel
               OpStore %j %j1
               OpBranch %ih
         %id = OpLabel
               OpBranch %oc
         %oc = OpLabel
        %i1v = OpIAdd %int %iv %i1
               OpStore %i %i1v
               OpBranch %oh
         %od = OpLabel
          %r = OpLoad %float %s
)",
     [](float x, float) {
       float s = 0;
       // The inner trip count depends on the outer counter and the outer one on the lane, so lanes
       // leave both loops at different times. With x % 5 = 4 the inner sums are 1, 3, 6 and 10, in
       // total 20; with x % 5 = 0 the outer body never runs. The module has to store 0 to %j on
       // each outer pass, because the variable keeps its value between passes.
       for (int i = 0; i < int(x) % 5; ++i) for (int j = 0; j <= i; ++j) s += j + 1;
       return s;
     }},
    // The header branches straight to the continue target.
    {"WhileLoopHalving", "", R"(
         %v0 = OpFAdd %float %x %f1
               OpBranch %head
       %head = OpLabel
         %vp = OpPhi %float %v0 %entry %vn %cont
         %np = OpPhi %int %i0 %entry %nn %cont
               OpLoopMerge %done %cont None
         %go = OpFOrdGreaterThan %bool %vp %f1
               OpBranchConditional %go %cont %done
       %cont = OpLabel
         %vn = OpFMul %float %vp %fhalf
         %nn = OpIAdd %int %np %i1
               OpBranch %head
       %done = OpLabel
          %r = OpConvertSToF %float %np
)",
     [](float x, float) { float v = x + 1; int n = 0; while (v > 1) { v *= 0.5f; n++; } return float(n); }},
    {"Switch", "", R"(
          %k = OpSRem %int %ix %i4
               OpSelectionMerge %m None
               OpSwitch %k %def 0 %c0 1 %c1 3 %c3
         %c0 = OpLabel
               OpBranch %m
         %c1 = OpLabel
               OpBranch %m
         %c3 = OpLabel
         %nx = OpFNegate %float %x
               OpBranch %m
        %def = OpLabel
               OpBranch %m
          %m = OpLabel
          %r = OpPhi %float %f10 %c0 %y %c1 %nx %c3 %f7 %def
)",
     [](float x, float y) {
       // Remainder 2 has no label in the OpSwitch and must reach %def. Lanes 0 to 3 give 10, -2, 7
       // and -3, so all four arms are active in one batch and meet in a single phi.
       switch (int(x) % 4) { case 0: return 10.0f; case 1: return y; case 3: return -x; default: return 7.0f; }
     }},
    {"DynamicArrayIndex", "%arr = OpVariable %ptrArr Function\n", R"(
       %init = OpCompositeConstruct %arr4 %x %y %f3 %f4
               OpStore %arr %init
          %k = OpSRem %int %ix %i4
         %pk = OpAccessChain %ptrFloat %arr %k
               OpStore %pk %f9
         %x1 = OpIAdd %int %ix %i1
         %k1 = OpSRem %int %x1 %i4
        %pk1 = OpAccessChain %ptrFloat %arr %k1
         %a1 = OpLoad %float %pk1
         %a0 = OpLoad %float %pk
          %r = OpFAdd %float %a1 %a0
)",
     [](float x, float y) {
       // The first two elements differ by lane, so a read that picked up another lane's array
       // would usually show.
       float v[4] = {x, y, 3, 4};
       v[int(x) % 4] = 9;
       // The second term reads back the 9 just stored; the first takes the next element, wrapping
       // from 3 to 0. Lane 3 (x = 3, y = 0) has {3, 0, 3, 9}, reads v[0] = 3 and v[3] = 9, and
       // gets 12.
       return v[(int(x) + 1) % 4] + v[int(x) % 4];
     }},
    // Returns before the end, one of them from inside a loop.
    {"EarlyReturn", "", R"(
        %neg = OpFOrdLessThan %bool %y %f0
               OpSelectionMerge %go None
               OpBranchConditional %neg %early %go
      %early = OpLabel
         %r5 = OpCompositeConstruct %v4float %f5 %f5 %f5 %f5
               OpStore %out %r5
               OpReturn
         %go = OpLabel
               OpBranch %head
       %head = OpLabel
         %sp = OpPhi %float %x %go %s2 %cont
         %ip = OpPhi %int %i0 %go %in1 %cont
               OpLoopMerge %done %cont None
       %more = OpSLessThan %bool %ip %i3
               OpBranchConditional %more %body %done
       %body = OpLabel
        %big = OpFOrdGreaterThan %bool %sp %f40
               OpSelectionMerge %keep None
               OpBranchConditional %big %ret %keep
        %ret = OpLabel
         %rv = OpCompositeConstruct %v4float %sp %sp %sp %sp
               OpStore %out %rv
               OpReturn
       %keep = OpLabel
         %s2 = OpFMul %float %sp %f2
               OpBranch %cont
       %cont = OpLabel
        %in1 = OpIAdd %int %ip %i1
               OpBranch %head
       %done = OpLabel
          %r = OpFNegate %float %sp
)",
     [](float x, float y) {
       // These lanes store %out and return before the loop begins, so the store at the end of the
       // module, run by other lanes, must leave their 5 alone.
       if (y < 0) return 5.0f;
       float s = x;
       // The test comes before the doubling. Lane 11 goes 11, 22, 44 and returns 44 from the third
       // pass, while lane 6 goes 6, 12, 24, 48 and runs out of passes before 48 is tested.
       for (int i = 0; i < 3; ++i) { if (s > 40) return s; s *= 2; }
       // The sign tells the two exits apart: lane 6 ends normally with -48, whereas a return from
       // inside the loop gives a positive value.
       return -s;
     }},
    // Header phis that read each other: their copies on the back edge are
    // parallel, so each iteration swaps the pair.
    {"LoopHeaderPhisCopyInParallel", "", R"(
          %n = OpSRem %int %ix %i3
               OpBranch %head
       %head = OpLabel
         %ap = OpPhi %float %x %entry %bp %cont
         %bp = OpPhi %float %y %entry %ap %cont
         %ip = OpPhi %int %i0 %entry %in1 %cont
               OpLoopMerge %done %cont None
         %go = OpSLessThan %bool %ip %n
               OpBranchConditional %go %cont %done
       %cont = OpLabel
        %in1 = OpIAdd %int %ip %i1
               OpBranch %head
       %done = OpLabel
        %a10 = OpFMul %float %ap %f10
          %r = OpFAdd %float %a10 %bp
)",
     [](float x, float y) { return int(x) % 3 % 2 == 0 ? x * 10 + y : y * 10 + x; }},
};

// Holds no state; each parameter builds its own program and batch in the test body.
class ControlFlow : public testing::TestWithParam<ControlCase> {};

// Runs one module over a whole batch in a single call, then checks each lane against the scalar
// function. Lanes with different inputs share that call, so a branch decided for the batch as a
// whole would give some of them the wrong result.
TEST_P(ControlFlow, EveryLaneTakesItsOwnPath) {
  const ControlCase& c = GetParam();
  auto program = spirv_test::buildAssembly(controlModule(c.body, c.variables));
  ASSERT_TRUE(program);
  auto batch = spirv_test::pixelBatch();
  // y cycles through -3 to 3 with period 7, which shares no factor with the remainders 3, 4, 5 and
  // 8 that the cases take of x. Lanes with the same y therefore take different paths: lanes 4 and
  // 11 both have y = 1, but x % 4 is 0 and 3.
  for (int l = 0; l < gpu::kBatchLanes; ++l) spirv_test::setInput(*batch, 0, l, {{float(l), float(l % 7 - 3), 0, 0}});
  // Left empty because the modules in the table declare no buffers or textures.
  gpu::ShaderBindings bindings;
  program->runPixels(bindings, *batch);
  // Exact comparison is fine here, as the expected values are small whole numbers. EXPECT rather
  // than ASSERT lets one run list every wrong lane, which shows the pattern of a broken mask.
  for (int l = 0; l < gpu::kBatchLanes; ++l)
    EXPECT_EQ(batch->outputs[0][0][l], c.expected(float(l), float(l % 7 - 3))) << "lane " << l;
}

// The lambda replaces the default numeric suffix, giving names like
// Modules/ControlFlow.EveryLaneTakesItsOwnPath/Switch that can be used in a filter.
INSTANTIATE_TEST_SUITE_P(Modules, ControlFlow, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.name); });

// Two kills in a row, so the second selection runs with some lanes already gone. Those must stay
// discarded, and the others must carry on to the final store.
TEST(Discard, MarksOnlyTheLanesThatDiscard) {
  auto program = spirv_test::buildAssembly(controlModule(R"(
          %c = OpFOrdGreaterThan %bool %x %f40
               OpSelectionMerge %m1 None
               OpBranchConditional %c %kill1 %m1
      %kill1 = OpLabel
               OpKill
         %m1 = OpLabel
         %c2 = OpFOrdEqual %bool %y %f1
               OpSelectionMerge %m2 None
               OpBranchConditional %c2 %kill2 %m2
      %kill2 = OpLabel
               OpKill
         %m2 = OpLabel
          %r = OpCopyObject %float %x
)"));
  ASSERT_TRUE(program);
  auto batch = spirv_test::pixelBatch();
  // y is l % 3 here, so the second kill takes every third lane spread over the batch, while the
  // first takes a solid range at the top.
  for (int l = 0; l < gpu::kBatchLanes; ++l) spirv_test::setInput(*batch, 0, l, {{float(l), float(l % 3), 0, 0}});
  // With every flag set beforehand, the run has to clear the survivors' flags too. An executor
  // that only ever set flags would fail at lane 0, which meets neither condition.
  std::memset(batch->discarded, 1, sizeof(batch->discarded));  // stale flags from an earlier batch
  gpu::ShaderBindings bindings;
  program->runPixels(bindings, *batch);
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    // Mirrors the two OpKill conditions. Lane 39 survives, lane 40 is spared by the first test but
    // has 40 % 3 = 1, and lane 42 falls to the first test alone.
    bool discarded = l > 40 || l % 3 == 1;
    EXPECT_EQ(batch->discarded[l] != 0, discarded) << "lane " << l;
    // A discarded lane never reaches the store to %out, so only survivors have a value to compare.
    if (!discarded) {
      EXPECT_EQ(batch->outputs[0][0][l], float(l));
    }
  }
}

// The module counts up from 0 by 1 until it reaches x, so a used lane returns its own number. The
// test finishes only if unused lanes do not keep the loop alive.
TEST(PartialBatch, LanesPastTheCountAreNotNeeded) {
  auto program = spirv_test::buildAssembly(controlModule(R"(
               OpBranch %head
       %head = OpLabel
         %sp = OpPhi %float %f0 %entry %sn %cont
               OpLoopMerge %done %cont None
         %go = OpFOrdLessThan %bool %sp %x
               OpBranchConditional %go %cont %done
       %cont = OpLabel
         %sn = OpFAdd %float %sp %f1
               OpBranch %head
       %done = OpLabel
          %r = OpCopyObject %float %sp
)"));
  ASSERT_TRUE(program);
  auto batch = spirv_test::pixelBatch(8);
  // Reads the batch's own mask, so the test doesn't depend on which lane positions a batch of 8
  // occupies.
  auto inUse = [&](int l) { return (batch->laneMask >> l) & 1; };
  // With x infinite the loop condition can never turn false: the float sum stops growing at
  // 16777216, where adding 1 rounds back to the same value. Running such a lane therefore hangs
  // the test rather than failing an expectation.
  for (int l = 0; l < gpu::kBatchLanes; ++l)  // lanes not in use would loop forever
    spirv_test::setInput(*batch, 0, l, spirv_test::Float4{{inUse(l) ? float(l) : INFINITY, 0, 0, 0}});
  gpu::ShaderBindings bindings;
  program->runPixels(bindings, *batch);
  for (int l = 0; l < gpu::kBatchLanes; ++l)
    if (inUse(l)) {
      EXPECT_EQ(batch->outputs[0][0][l], float(l));
    }
}

}  // namespace

namespace {

// run* is const and keeps its registers per thread: one program on many
// threads at once gives every batch its own results.
TEST(Concurrency, OneProgramOnManyThreads) {
  // s = Scale added int(x) times, then y; Scale is b0's first float.
  auto program = spirv_test::buildAssembly(controlModule(R"(
     %pscale = OpAccessChain %ptrUFloat %cb %i0
      %scale = OpLoad %float %pscale
               OpBranch %head
       %head = OpLabel
         %sp = OpPhi %float %f0 %entry %sn %cont
         %ip = OpPhi %int %i0 %entry %in1 %cont
               OpLoopMerge %done %cont None
         %go = OpSLessThan %bool %ip %ix
               OpBranchConditional %go %cont %done
       %cont = OpLabel
         %sn = OpFAdd %float %sp %scale
        %in1 = OpIAdd %int %ip %i1
               OpBranch %head
       %done = OpLabel
          %r = OpFAdd %float %sp %y
)",
                                                         "", R"(
               OpDecorate %C Block
               OpMemberDecorate %C 0 Offset 0
               OpDecorate %cb DescriptorSet 0
               OpDecorate %cb Binding 0
)",
                                                         R"(
          %C = OpTypeStruct %float
       %ptrC = OpTypePointer Uniform %C
  %ptrUFloat = OpTypePointer Uniform %float
         %cb = OpVariable %ptrC Uniform
)"));
  ASSERT_TRUE(program);
  // 0.5 is exact in binary, so adding it repeatedly gives the same result as one multiplication
  // and the check below can use !=.
  float scale[4] = {0.5f, 0, 0, 0};
  gpu::ShaderBindings bindings;
  // Slot 0 matches %cb's Binding 0. The bindings hold a plain pointer into `scale`, so the array
  // must outlive every run; the joins below ensure that.
  bindings.constantBuffers[0] = reinterpret_cast<const uint8_t*>(scale);
  bindings.constantBufferSizes[0] = sizeof(scale);
  constexpr int kThreads = 8, kBatches = 40;
  // One counter per thread, each written only by its owner, so no lock is needed. Threads count
  // mismatches and the main thread does the asserting after the joins.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  // t is captured by value because the loop changes it while threads are starting. Everything else
  // is shared by reference, including the program and the bindings.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // The batch carries both inputs and outputs, so each thread needs its own; it is reused for
      // all 40 runs.
      auto batch = spirv_test::pixelBatch();
      for (int b = 0; b < kBatches; ++b) {
        // Shifting by b gives a lane a new trip count, from 0 to 12, in each batch. As b stays
        // below 1000, t * 1000 + b is unique to one thread and batch, so a result from another
        // thread's run can't pass for the right one.
        for (int l = 0; l < gpu::kBatchLanes; ++l)
          spirv_test::setInput(*batch, 0, l, {{float((l + b) % 13), float(t * 1000 + b), 0, 0}});
        program->runPixels(bindings, *batch);
        // For thread 3, batch 7, lane 10: x = 17 % 13 = 4 and y = 3007, so 3009 is expected. The
        // largest value is 7045, well within what a float holds exactly in steps of 0.5.
        for (int l = 0; l < gpu::kBatchLanes; ++l)
          if (batch->outputs[0][0][l] != 0.5f * ((l + b) % 13) + float(t * 1000 + b)) ++failures[t];
      }
    });
  // Must come before the counters are read, and before the locals the threads use by reference go
  // out of scope.
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
