// Structured control flow over one batch whose lanes take different paths:
// loops with per-lane trip counts, divergent branches, switch, discard, values
// that leave a loop at different iterations, dynamically indexed arrays.
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "spirv_test_support.h"

namespace {

// Lane l gets x = l, y = l % 7 - 3.
struct ControlCase {
  // Becomes part of the generated test name, so it must be unique in the table and use only
  // letters and digits.
  const char* name;
  // Pasted between the braces of PS. A scalar return fills all four components, and the test reads
  // the first.
  const char* body;  // of float4 PS(float4 a : TEXCOORD0) : SV_Target
  // Checked for exact equality, so it must do the same float operations in the same order as the
  // body.
  std::function<float(float x, float y)> expected;  // of the red channel
};
// GoogleTest finds this overload by argument type and prints the name where a failing case would
// otherwise show as raw bytes.
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }


// Each case pairs a shader body with the same algorithm in scalar C++. Since x is the lane number
// and y runs through -3..3, conditions on them split the batch, and a lane that follows its
// neighbour's path gives a wrong number.
const ControlCase kCases[] = {
    {"LoopWithPerLaneTripCount", "float s = 0; for (int i = 0; i < int(a.x); ++i) s += i; return s;",
     [](float x, float) { float s = 0; for (int i = 0; i < int(x); ++i) s += i; return s; }},
    {"DivergentIfElse", "float r; if (a.x < 20) r = a.x * 2; else if (a.y > 0) r = a.y; else r = -100; return r;",
     [](float x, float y) { return x < 20 ? x * 2 : (y > 0 ? y : -100.0f); }},
    {"BreakKeepsValueOfExitIteration",
     "float last = 0; [loop] for (int i = 0; i < 100; ++i) { last = i * 3 + a.y; if (i * i >= a.x) break; } return last;",
     [](float x, float y) {
       // Lane 10 has x = 10 and y = 0: i = 3 gives 9, which is below 10, and i = 4 gives 16, so it
       // leaves with last = 12. Lanes still looping must not overwrite that.
       float last = 0;
       for (int i = 0; i < 100; ++i) { last = i * 3 + y; if (i * i >= x) break; }
       return last;
     }},
    {"ValueDefinedInLoopUsedAfterIt",
     "float v = 0; int i = 0; [loop] while (true) { v = a.x * i + a.y; if (v > 10 || i > 20) break; i++; } return v;",
     [](float x, float y) {
       // Lanes leave for different reasons. Lane 5 (y = 2) computes 2, 7, 12 and stops on the
       // value; lane 0 stays at -3 and stops only when i reaches 21.
       float v = 0;
       int i = 0;
       while (true) { v = x * i + y; if (v > 10 || i > 20) break; i++; }
       return v;
     }},
    // The loop's last read of the array must survive later iterations of other lanes.
    {"MemoryReadInLoopUsedAfterIt",
     "float arr[4] = {1, 2, 3, 4}; int i = 0; float v = 0;"
     " [loop] while (true) { int j = (i + int(a.x)) & 3; v = arr[j] + a.y; arr[j] = v; if (v > 9 || i > 9) break; i++; }"
     " return v;",
     [](float x, float y) {
       // The store changes what a later visit to the same index reads. Lane 6 (y = 3) reads 6, 7,
       // 4, 5, then 9 and 10 from the elements it has already raised, and leaves with 10.
       float arr[4] = {1, 2, 3, 4}, v = 0;
       int i = 0;
       while (true) { int j = (i + int(x)) & 3; v = arr[j] + y; arr[j] = v; if (v > 9 || i > 9) break; i++; }
       return v;
     }},
    {"ContinueAndNestedBranches",
     "float s = 0; [loop] for (int i = 0; i < 8; ++i) { if (i == int(a.x) % 8) continue; if (a.y > 0) s += i; else s -= 1; } return s;",
     [](float x, float y) {
       // A lane that continues must still run ++i and rejoin the others in the next iteration.
       // Lane 4 (y = 1) skips i = 4 and gets 28 - 4 = 24.
       float s = 0;
       for (int i = 0; i < 8; ++i) { if (i == int(x) % 8) continue; if (y > 0) s += i; else s -= 1; }
       return s;
     }},
    {"NestedLoops",
     "float s = 0; [loop] for (int i = 0; i < int(a.x) % 5; ++i) [loop] for (int j = 0; j <= i; ++j) s += j + 1; return s;",
     [](float x, float) {
       // The inner trip count depends on the outer counter, and lanes with x % 5 == 0 never enter
       // either loop. For x % 5 == 4 the rounds add 1, 3, 6 and 10, giving 20.
       float s = 0;
       for (int i = 0; i < int(x) % 5; ++i) for (int j = 0; j <= i; ++j) s += j + 1;
       return s;
     }},
    {"WhileLoopHalving", "float v = a.x + 1; int n = 0; [loop] while (v > 1) { v *= 0.5; n++; } return n;",
     [](float x, float) { float v = x + 1; int n = 0; while (v > 1) { v *= 0.5f; n++; } return float(n); }},
    {"Switch",
     "float r = 0; [branch] switch (int(a.x) % 4) { case 0: r = 10; break; case 1: r = a.y; break; case 3: r = -a.x; break; default: r = 7; break; } return r;",
     [](float x, float y) {
       // Remainder 2 has no label and must reach default, so lane 2 gives 7 while lane 3 gives -3.
       switch (int(x) % 4) { case 0: return 10.0f; case 1: return y; case 3: return -x; default: return 7.0f; }
     }},
    {"DynamicArrayIndex",
     "float v[4] = {a.x, a.y, 3, 4}; v[int(a.x) % 4] = 9; return v[(int(a.x) + 1) % 4] + v[int(a.x) % 4];",
     [](float x, float y) {
       // The write comes before both reads, so the second read must see 9. Lane 3 (y = 0) holds
       // {3, 0, 3, 9} and returns v[0] + v[3] = 12.
       float v[4] = {x, y, 3, 4};
       v[int(x) % 4] = 9;
       return v[(int(x) + 1) % 4] + v[int(x) % 4];
     }},
    {"EarlyReturn", "if (a.y < 0) return 5; float s = a.x; [loop] for (int i = 0; i < 3; ++i) { if (s > 40) return s; s *= 2; } return -s;",
     [](float x, float y) {
       // Returns happen before, inside and after the loop. Lane 0 returns 5 at once, lane 11
       // doubles to 44 and returns it from the third iteration, and lane 5 finishes the loop with
       // -40.
       if (y < 0) return 5.0f;
       float s = x;
       for (int i = 0; i < 3; ++i) { if (s > 40) return s; s *= 2; }
       return -s;
     }},
};

class ControlFlow : public testing::TestWithParam<ControlCase> {};

TEST_P(ControlFlow, EveryLaneTakesItsOwnPath) {
  const ControlCase& c = GetParam();
  std::string source = std::string("float4 PS(float4 a : TEXCOORD0) : SV_Target {\n") + c.body + "\n}\n";
  auto program = spirv_test::build(source, "PS", "ps_5_0");
  ASSERT_TRUE(program);
  auto batch = spirv_test::pixelBatch();
  // These inputs must match the arguments given to expected below.
  for (int l = 0; l < gpu::kBatchLanes; ++l) spirv_test::setInput(*batch, 0, l, {{float(l), float(l % 7 - 3), 0, 0}});
  gpu::ShaderBindings bindings;
  program->runPixels(bindings, *batch);
  for (int l = 0; l < gpu::kBatchLanes; ++l)
    EXPECT_EQ(batch->outputs[0][0][l], c.expected(float(l), float(l % 7 - 3))) << "lane " << l;
}

INSTANTIATE_TEST_SUITE_P(Shaders, ControlFlow, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.name); });

TEST(Discard, MarksOnlyTheLanesThatDiscard) {
  // Two separate ways to kill a lane: discard by x, and clip with a negative value by y. Lane 41
  // takes the first, lane 1 the second, and lane 39 survives both.
  auto program = spirv_test::build(
      "float4 PS(float4 a : TEXCOORD0) : SV_Target { if (a.x > 40) discard; if (a.y == 1) clip(-1); return a.x; }",
      "PS", "ps_5_0");
  ASSERT_TRUE(program);
  auto batch = spirv_test::pixelBatch();
  for (int l = 0; l < gpu::kBatchLanes; ++l) spirv_test::setInput(*batch, 0, l, {{float(l), float(l % 3), 0, 0}});
  // A run must therefore clear the flag of surviving lanes as well as set it for the others.
  std::memset(batch->discarded, 1, sizeof(batch->discarded));  // stale flags from an earlier batch
  gpu::ShaderBindings bindings;
  program->runPixels(bindings, *batch);
  for (int l = 0; l < gpu::kBatchLanes; ++l) {
    bool discarded = l > 40 || l % 3 == 1;
    EXPECT_EQ(batch->discarded[l] != 0, discarded) << "lane " << l;
    // The colour is compared for surviving lanes only.
    if (!discarded) {
      EXPECT_EQ(batch->outputs[0][0][l], float(l));
    }
  }
}

TEST(PartialBatch, LanesPastTheCountAreNotNeeded) {
  auto program = spirv_test::build(
      "float4 PS(float4 a : TEXCOORD0) : SV_Target { float s = 0; [loop] while (s < a.x) s += 1; return s; }", "PS",
      "ps_5_0");
  ASSERT_TRUE(program);
  auto batch = spirv_test::pixelBatch(8);
  // Bit l of laneMask tells whether lane l is in use.
  auto inUse = [&](int l) { return (batch->laneMask >> l) & 1; };
  // Adding 1 to a float stops changing it at 16777216, so s < INFINITY stays true. If an unused
  // lane took part in the loop condition, the test would hang rather than report a mismatch.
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
  auto program = spirv_test::build(
      "cbuffer C : register(b0) { float Scale; }\n"
      "float4 PS(float4 a : TEXCOORD0) : SV_Target { float s = 0; [loop] for (int i = 0; i < int(a.x); ++i) s += Scale; return s + a.y; }",
      "PS", "ps_5_0");
  ASSERT_TRUE(program);
  // Scale is the first float; the other three fill the 16-byte constant register.
  float scale[4] = {0.5f, 0, 0, 0};
  gpu::ShaderBindings bindings;
  bindings.constantBuffers[0] = reinterpret_cast<const uint8_t*>(scale);
  bindings.constantBufferSizes[0] = sizeof(scale);
  constexpr int kThreads = 8, kBatches = 40;
  // Each thread writes only its own element, so no lock is needed, and the main thread does the
  // reporting.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Program and bindings are shared by all threads, but the batch holds inputs and results and
      // must be private. t is captured by value because the loop changes it while threads start.
      auto batch = spirv_test::pixelBatch();
      for (int b = 0; b < kBatches; ++b) {
        // x varies the trip count by lane and batch, and y marks the thread and batch. Thread 2,
        // batch 3, lane 12 gets x = 2 and y = 2003, and expects 2004. All sums are multiples of
        // 0.5 and small enough to be exact in float.
        for (int l = 0; l < gpu::kBatchLanes; ++l)
          spirv_test::setInput(*batch, 0, l, {{float((l + b) % 13), float(t * 1000 + b), 0, 0}});
        program->runPixels(bindings, *batch);
        for (int l = 0; l < gpu::kBatchLanes; ++l)
          if (batch->outputs[0][0][l] != 0.5f * ((l + b) % 13) + float(t * 1000 + b)) ++failures[t];
      }
    });
  // Joining comes before the counters are read and before the locals captured by reference go
  // away.
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
