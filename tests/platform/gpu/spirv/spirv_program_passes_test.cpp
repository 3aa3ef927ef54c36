// Programs with the executor's passes (uniform ops run once per batch on one
// lane, uniform_hoisting.h; entry-block stores computed into their variables,
// store_forwarding.h) against the same programs without them: bit-identical
// outputs and discards, including shaders where a value looks the same in
// every lane but is not (it depends on a varying, on a lane's branch or on a
// loop a lane leaves), stores the forwarding must leave alone, and resources
// or constants that change between batches.
#include <cstring>
#include <limits>
#include <functional>
#include <thread>

#include "gpu/core/flush_denormals.h"
#include "gpu/core/image.h"
#include "gpu/spirv/program_options.h"
#include "spirv_test_support.h"

namespace {

using gpu::kBatchLanes;

const char* kDeclarations = R"(
cbuffer Params : register(b0) { float4 scale; float4 offset; int4 counts; };
Texture2D t0 : register(t0);
SamplerState s0 : register(s0);
static const float table[4] = { 1.5, -2.0, 0.25, 8.0 };
)";

struct Programs {
  std::unique_ptr<gpu::ShaderProgram> hoisted, general;
};

// The program with every pass against one made with `general`'s options.
Programs buildWith(const std::string& source, const char* entry, const char* target,
                   const gpu::spirv::ProgramOptions& general) {
  d3dc::ShaderContainer container;
  std::string messages, error;
  Programs p;
  if (!d3dc::compileHlsl(source, entry, target, container, messages)) {
    ADD_FAILURE() << "compile failed: " << messages << "\n" << source;
    return p;
  }
  p.hoisted = gpu::spirv::createProgram(container.spirv.data(), container.spirv.size(), error, {});
  p.general = gpu::spirv::createProgram(container.spirv.data(), container.spirv.size(), error, general);
  EXPECT_TRUE(p.hoisted && p.general) << error;
  return p;
}

Programs buildBoth(const std::string& source, const char* entry, const char* target) {
  gpu::spirv::ProgramOptions none;
  none.hoistUniformOps = false;
  none.forwardEntryStores = false;
  none.fusePairs = false;
  none.runStraight = false;
  return buildWith(source, entry, target, none);
}

std::unique_ptr<gpu::Image> image(int w, int h, int mips, float seed) {
  auto img = std::make_unique<gpu::Image>(gpu::TexelFormat::RGBA32Float, w, h, mips);
  for (int m = 0; m < img->mipLevels(); ++m)
    for (int y = 0; y < img->height(m); ++y)
      for (int x = 0; x < img->width(m); ++x) {
        float* t = reinterpret_cast<float*>(img->data(m) + y * img->rowPitch(m)) + 4 * x;
        for (int c = 0; c < 4; ++c) t[c] = seed + x * 0.5f + y * 0.125f + c + m;
      }
  return img;
}

struct Params {
  float scale[4], offset[4];
  int32_t counts[4];
};

struct Fixture {
  std::unique_ptr<gpu::Image> texture = image(8, 4, 2, 0.0f);
  Params params{{1.5f, -0.5f, 3.0f, 0.75f}, {2.0f, 4.0f, -8.0f, 0.5f}, {3, 5, 2, 1}};
  gpu::SamplerDesc sampler;
  gpu::ShaderBindings bindings;

  Fixture() {
    sampler.minFilter = sampler.magFilter = sampler.mipFilter = gpu::Filter::Linear;
    sampler.addressU = sampler.addressV = gpu::AddressMode::Wrap;
    bind();
  }
  void bind() {
    bindings.constantBuffers[0] = reinterpret_cast<const uint8_t*>(&params);
    bindings.constantBufferSizes[0] = sizeof(params);
    bindings.textures[0] = {texture.get(), 0, texture->mipLevels()};
    bindings.samplers[0] = &sampler;
  }
};

// Per-lane inputs that differ in every lane and cross the shaders' thresholds
// (TEXCOORD0), and values at the edges of the float range (TEXCOORD1).
const float kEdges[] = {3e38f, -3e38f, 1e-38f, 1.17549435e-38f, 1e-40f, -1e-41f,
                        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN(), 0.0f, -0.0f, 1.0f, 123.456f, -7.0f, 0.1f};
constexpr int kEdgeCount = sizeof(kEdges) / sizeof(kEdges[0]);

// shift moves TEXCOORD0, so that batches run one after another differ.
std::unique_ptr<gpu::PixelBatch> batchOf(int count, float shift = 0.0f) {
  auto batch = spirv_test::pixelBatch(count);
  for (int l = 0; l < kBatchLanes; ++l) {
    spirv_test::setInput(*batch, 0, l, {{l * 1.5f + shift, l * 0.25f - 3.0f, float(l % 7) - 2.0f - shift, 0.5f + l}});
    for (int c = 0; c < 4; ++c) batch->inputs[1][c][l] = kEdges[(l + 4 * c) % kEdgeCount];
  }
  return batch;
}

// Runs both programs on copies of one batch; outputs and discards of the
// covered lanes must match bit for bit.  The general program runs on a thread
// of its own, so it never disturbs the registers this thread keeps between
// batches of the other.
void expectSamePixels(const Programs& p, const gpu::ShaderBindings& bindings, int count, const std::string& what,
                      uint64_t bindingsEpoch = 0, float shift = 0.0f) {
  auto a = batchOf(count, shift), b = batchOf(count, shift);
  a->bindingsEpoch = bindingsEpoch;
  p.hoisted->runPixels(bindings, *a);
  std::thread([&] { p.general->runPixels(bindings, *b); }).join();
  for (int l = 0; l < count; ++l) {
    EXPECT_EQ(a->discarded[l], b->discarded[l]) << what << ", lane " << l;
    if (a->discarded[l] || b->discarded[l]) continue;
    for (const gpu::ShaderIoVariable& out : p.general->outputs())
      for (int c = 0; c < out.components; ++c)
        EXPECT_EQ(std::memcmp(&a->outputs[out.location][c][l], &b->outputs[out.location][c][l], 4), 0)
            << what << ", target " << out.location << ", lane " << l << " component " << c << ": "
            << a->outputs[out.location][c][l] << " vs " << b->outputs[out.location][c][l];
  }
}

struct PassCase {
  const char* name;
  const char* body;  // of float4 PS(float4 uv : TEXCOORD0, float4 pos : SV_Position) : SV_Target
  bool hoists;       // whether some op must run once per batch
};
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

const PassCase kCases[] = {
    {"TextureSize", "float w, h; t0.GetDimensions(w, h); return (pos.xyxy - 0.5) / float4(w, h, w * h, w + h);", true},
    {"SampleAtSizeDependentPoint",
     "float w, h; t0.GetDimensions(w, h); return t0.Sample(s0, (pos.xy - 0.5) / float2(w, h)) * 0.9998;", true},
    {"ConstantArithmetic", "float4 k = scale * offset + 1.0; return uv * k + sqrt(abs(k));", true},
    {"SizeOfALevelFromConstants",
     "float w, h, n; t0.GetDimensions(counts.w, w, h, n); return float4(w, h, n, 0) * scale + uv;", true},
    {"DependsOnAVarying", "float4 k = scale * uv.x; return k / offset + k;", true},
    {"ChosenInALanesBranch", "float4 v = offset; if (uv.x > 20) v = scale * 2; return v + uv;", true},
    {"UniformCondition", "if (counts.x > 1) return scale / offset; return uv;", true},
    {"LoopOverAConstantCount",
     "float4 acc = 0; for (int i = 0; i < counts.x; ++i) acc += scale * i + uv; return acc;", true},
    {"LoopOverALanesCount",
     "float4 acc = offset; for (int i = 0; i < int(uv.x) % 5; ++i) acc = acc * scale + offset; return acc;", true},
    {"LastValueOfALoop",
     "float4 last = 0; [loop] for (int i = 0; i < int(uv.y) + 4; ++i) { last = scale * float(i); } return last + uv;",
     true},
    {"IndexedByAConstant", "return uv * table[counts.z & 3] + scale[counts.w & 3];", true},
    {"IndexedByALane", "return uv * table[int(uv.x) & 3] + scale[int(uv.y) & 3];", false},
    {"DiscardAfterUniformWork", "if (uv.x < 10 * offset.w) discard; return scale * offset;", true},
    {"NothingUniform", "return uv * uv.yzwx;", false},
};

class ProgramPasses : public testing::TestWithParam<PassCase> {};

TEST_P(ProgramPasses, MatchTheProgramWithout) {
  std::string source = std::string(kDeclarations) +
                       "float4 PS(float4 uv : TEXCOORD0, float4 pos : SV_Position) : SV_Target {\n" +
                       GetParam().body + "\n}\n";
  Programs p = buildBoth(source, "PS", "ps_5_0");
  ASSERT_TRUE(p.hoisted && p.general);
  EXPECT_EQ(gpu::spirv::uniformOpCount(*p.general), 0u);
  EXPECT_FALSE(gpu::spirv::runsStraight(*p.general));
  if (GetParam().hoists) {
    EXPECT_GT(gpu::spirv::uniformOpCount(*p.hoisted), 0u);
  }
  Fixture fx;
  expectSamePixels(p, fx.bindings, kBatchLanes, "full batch");
  expectSamePixels(p, fx.bindings, 40, "partial batch");
}

INSTANTIATE_TEST_SUITE_P(Shaders, ProgramPasses, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

// A program of one block that returns runs its ops without the block walk;
// one that branches, loops or discards must take the walk.  Both give the
// walk's results, in full and partial batches.
TEST(ProgramPasses, StraightProgramsMatchTheBlockWalk) {
  const struct Case {
    const char* what;
    const char* body;  // of float4 PS(float4 uv : TEXCOORD0, float4 pos : SV_Position) : SV_Target
    bool straight;
  } cases[] = {
      {"arithmetic", "return uv * scale + pos.yxwz;", true},
      {"a sample", "return t0.Sample(s0, uv.xy * 0.1) * 0.5 + pos;", true},
      {"a sample at a size-scaled point, times a constant",
       "float w, h; t0.GetDimensions(w, h); return t0.Sample(s0, (pos.xy - 0.5) / float2(w, h)) * scale.x;", true},
      {"sums and products", "return (uv + pos) * 2 + uv * pos;", true},
      {"every element-wise family", "return float4(uint4(abs(uv)) & 3u) + min(uv, pos) + (uv > pos ? 1 : -1);", true},
      {"a lane's branch", "[branch] if (uv.x > 20) return uv * 2; return pos - uv;", false},
      {"a loop", "float4 acc = 0; [loop] for (int i = 0; i < int(uv.x) % 4; ++i) acc += uv; return acc;", false},
      {"a discard", "if (uv.y > -1) discard; return uv;", false},
  };
  gpu::spirv::ProgramOptions walk;
  walk.runStraight = false;
  Fixture fx;
  for (const Case& c : cases) {
    Programs p = buildWith(std::string(kDeclarations) +
                               "float4 PS(float4 uv : TEXCOORD0, float4 pos : SV_Position) : SV_Target {\n" + c.body +
                               "\n}\n",
                           "PS", "ps_5_0", walk);
    ASSERT_TRUE(p.hoisted && p.general) << c.what;
    EXPECT_EQ(gpu::spirv::runsStraight(*p.hoisted), c.straight) << c.what;
    EXPECT_FALSE(gpu::spirv::runsStraight(*p.general)) << c.what;
    const uint64_t epoch = gpu::newBindingsEpoch();
    for (const uint64_t e : {uint64_t(0), epoch}) {
      const std::string what = std::string(c.what) + (e ? ", in an epoch" : "");
      expectSamePixels(p, fx.bindings, kBatchLanes, what + ", full batch", e, 0.0f);
      expectSamePixels(p, fx.bindings, 20, what + ", partial batch", e, 1.0f);
      expectSamePixels(p, fx.bindings, 40, what + ", another partial batch", e, 2.0f);
    }
    // A program that says it never discards leaves every flag 0, those an
    // earlier run left set included (the merger then reads none of them).
    EXPECT_EQ(p.hoisted->mayDiscard(), !c.straight) << c.what;
    auto flagged = batchOf(kBatchLanes);
    std::memset(flagged->discarded, 1, sizeof flagged->discarded);
    p.hoisted->runPixels(fx.bindings, *flagged);
    int flags = 0;
    for (int l = 0; l < kBatchLanes; ++l) flags += flagged->discarded[l];
    if (!p.hoisted->mayDiscard()) {
      EXPECT_EQ(flags, 0) << c.what;
    }
    // Batches one after another in one array of one epoch keep the run's
    // frame and resolved ops: each must still give the walk's results.
    auto kept = batchOf(kBatchLanes);
    for (int k = 0; k < 3; ++k) {
      const int count = k == 1 ? 24 : kBatchLanes;
      *kept = *batchOf(count, 3.0f * k);
      kept->bindingsEpoch = epoch;
      auto walked = batchOf(count, 3.0f * k);
      p.hoisted->runPixels(fx.bindings, *kept);
      std::thread([&] { p.general->runPixels(fx.bindings, *walked); }).join();
      for (int l = 0; l < count; ++l) {
        EXPECT_EQ(kept->discarded[l], walked->discarded[l]) << c.what << ", kept batch " << k << ", lane " << l;
        if (kept->discarded[l]) continue;
        for (int component = 0; component < 4; ++component)
          EXPECT_EQ(std::memcmp(&kept->outputs[0][component][l], &walked->outputs[0][component][l], 4), 0)
              << c.what << ", kept batch " << k << ", lane " << l << " component " << component;
      }
    }
  }
}

// Full blocks in one array of one epoch, as a row of blocks comes, each
// sampling its texels at its pixel centres: the run reads a block right of the
// last before its coordinates are known.  Blocks that are not (a new row, a
// jump, a block across the texture's seam, a partial batch between) and a
// level of detail that matters must still give the walk's results.
TEST(ProgramPasses, SampledBlocksLeftToRightMatchTheBlockWalk) {
  Programs p = buildWith(std::string(kDeclarations) + R"(
float4 PS(float4 pos : SV_Position) : SV_Target {
  float w, h;
  t0.GetDimensions(w, h);
  return t0.Sample(s0, (pos.xy - 0.5) / float2(w, h)) * scale.x;
}
)",
                         "PS", "ps_5_0", [] {
                           gpu::spirv::ProgramOptions walk;
                           walk.runStraight = false;
                           return walk;
                         }());
  ASSERT_TRUE(p.hoisted && p.general);
  const struct Block {
    int x, y, count;
  } kBlocks[] = {{0, 0, kBatchLanes},  {8, 0, kBatchLanes}, {16, 0, kBatchLanes}, {24, 0, kBatchLanes},
                 {0, 8, kBatchLanes},  {8, 8, 24},          {16, 8, kBatchLanes}, {24, 8, kBatchLanes},
                 {33, 8, kBatchLanes}, {8, 4, kBatchLanes}, {16, 4, kBatchLanes}};
  Fixture fx;
  for (int mips : {1, 2}) {
    auto texture = image(32, 16, mips, 5.0f);
    fx.bindings.textures[0] = {texture.get(), 0, texture->mipLevels()};
    const uint64_t epoch = gpu::newBindingsEpoch();
    auto kept = spirv_test::pixelBatch();
    for (const Block& b : kBlocks) {
      const std::string what = "block at (" + std::to_string(b.x) + ", " + std::to_string(b.y) + "), " +
                               std::to_string(mips) + " levels, " + std::to_string(b.count) + " lanes";
      auto walked = spirv_test::pixelBatch(b.count);
      for (gpu::PixelBatch* batch : {kept.get(), walked.get()})
        for (int l = 0; l < kBatchLanes; ++l) {
          batch->fragCoord[0][l] = float(b.x) + spirv_test::laneX(l) + 0.5f;
          batch->fragCoord[1][l] = float(b.y) + spirv_test::laneY(l) + 0.5f;
        }
      kept->count = walked->count;
      kept->laneMask = walked->laneMask;
      std::memcpy(kept->mask, walked->mask, sizeof kept->mask);
      kept->bindingsEpoch = epoch;
      p.hoisted->runPixels(fx.bindings, *kept);
      std::thread([&] { p.general->runPixels(fx.bindings, *walked); }).join();
      for (int l = 0; l < kBatchLanes; ++l) {
        if (!((walked->laneMask >> l) & 1)) continue;
        for (int c = 0; c < 4; ++c)
          EXPECT_EQ(std::memcmp(&kept->outputs[0][c][l], &walked->outputs[0][c][l], 4), 0)
              << what << ", lane " << l << " component " << c;
      }
    }
  }
}

// Several render targets, where a stored value may have other readers, a
// target may be stored twice or in parts, or read back before the store.
struct StoreCase {
  const char* name;
  const char* body;  // of void PS(float4 uv : TEXCOORD0, out float4 o0 : SV_Target0, out float4 o1 : SV_Target1)
};
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

const StoreCase kStoreCases[] = {
    {"OneValueTwoTargets", "float4 r = uv * scale; o0 = r; o1 = r;"},
    {"ValueReadAgainAfterTheStore", "float4 r = uv * scale; o0 = r; o1 = r * 2 + o0;"},
    {"StoredTwice", "o0 = uv * 2; o1 = uv; o0 = uv * scale;"},
    {"StoredInParts", "o0.xy = uv.yx * 3; o0.zw = uv.zw - 1; o1 = uv + offset;"},
    {"TargetReadBeforeItsStore", "o0 = uv; float4 r = uv * scale; o1 = o0 * 2; o0 = r;"},
    {"StoredInABranch", "o0 = offset; o1 = uv; if (uv.x > 30) { o0 = uv * scale; } else { o1 = uv * 2; }"},
    {"StoredInALoop", "o0 = 0; o1 = uv; for (int i = 0; i < counts.x; ++i) { o0 = o1 * i; o1 = o0 + uv; }"},
};

class EntryStores : public testing::TestWithParam<StoreCase> {};

TEST_P(EntryStores, MatchTheProgramWithout) {
  std::string source = std::string(kDeclarations) +
                       "void PS(float4 uv : TEXCOORD0, out float4 o0 : SV_Target0, out float4 o1 : SV_Target1) {\n" +
                       GetParam().body + "\n}\n";
  Programs p = buildBoth(source, "PS", "ps_5_0");
  ASSERT_TRUE(p.hoisted && p.general);
  Fixture fx;
  expectSamePixels(p, fx.bindings, kBatchLanes, "full batch");
  expectSamePixels(p, fx.bindings, 24, "partial batch");
}

INSTANTIATE_TEST_SUITE_P(Shaders, EntryStores, testing::ValuesIn(kStoreCases),
                         [](const testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

// The broadcast rows are kept between batches of a thread; a texture rebound
// to one of another size, constants rewritten in place, an unbound slot and
// another program run in between must all show in the next batch.
TEST(ProgramPasses, UniformOpsFollowWhatChangesBetweenBatches) {
  std::string source = std::string(kDeclarations) + R"(
float4 PS(float4 uv : TEXCOORD0, float4 pos : SV_Position) : SV_Target {
  float w, h; t0.GetDimensions(w, h);
  return (pos.xyxy - 0.5) / float4(w, h, scale.x, offset.y);
}
)";
  Programs p = buildBoth(source, "PS", "ps_5_0");
  Programs other = buildBoth(std::string(kDeclarations) +
                                 "float4 PS(float4 uv : TEXCOORD0) : SV_Target { return scale * 3 + offset; }",
                             "PS", "ps_5_0");
  ASSERT_TRUE(p.hoisted && p.general && other.hoisted);
  Fixture fx;
  auto wide = image(32, 2, 1, 5.0f);
  struct Step {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"first batch", [] {}},
      {"same bindings again", [] {}},
      {"texture of another size", [&] { fx.bindings.textures[0] = {wide.get(), 0, 1}; }},
      {"constants rewritten in place", [&] { fx.params.scale[0] = -7.0f; fx.params.offset[1] = 0.125f; }},
      {"unbound texture", [&] { fx.bindings.textures[0] = {}; }},
      {"rebound after another program",
       [&] {
         fx.bind();
         auto batch = batchOf(kBatchLanes);
         other.hoisted->runPixels(fx.bindings, *batch);
       }},
      {"constant buffer too small", [&] { fx.bindings.constantBufferSizes[0] = 16; }},
  };
  for (const Step& step : steps) {
    step.change();
    expectSamePixels(p, fx.bindings, kBatchLanes, step.what);
  }
}

// Batches of one bindings epoch keep the uniform results of the last one on
// the thread; another program run in between, a run outside any epoch with
// other bindings, or a new epoch must make the next batch compute them again.
TEST(ProgramPasses, UniformResultsKeptWithinABindingsEpoch) {
  std::string source = std::string(kDeclarations) + R"(
float4 PS(float4 uv : TEXCOORD0, float4 pos : SV_Position) : SV_Target {
  float w, h; t0.GetDimensions(w, h);
  return (pos.xyxy - 0.5) / float4(w, h, scale.x, offset.y) + uv;
}
)";
  Programs p = buildBoth(source, "PS", "ps_5_0");
  // The same shape with other values: its uniform results land in the same rows.
  Programs other = buildBoth(std::string(kDeclarations) + R"(
float4 PS(float4 uv : TEXCOORD0, float4 pos : SV_Position) : SV_Target {
  float w, h; t0.GetDimensions(w, h);
  return (pos.xyxy - 0.5) / float4(h, w, offset.y, scale.x) + uv;
}
)",
                             "PS", "ps_5_0");
  ASSERT_TRUE(p.hoisted && p.general && other.hoisted && other.general);
  Fixture fx;
  Fixture changed;
  changed.params.scale[0] = -7.0f;
  changed.params.offset[1] = 0.125f;
  changed.texture = image(32, 2, 1, 5.0f);
  changed.bind();
  const uint64_t first = gpu::newBindingsEpoch(), second = gpu::newBindingsEpoch();
  ASSERT_NE(first, 0u);
  ASSERT_NE(first, second);
  struct Step {
    const char* what;
    std::function<void()> before;
    const Fixture* bound;
    uint64_t epoch;
  } steps[] = {
      {"first batch of an epoch", [] {}, &fx, first},
      {"same epoch again", [] {}, &fx, first},
      {"same epoch after another program",
       [&] { expectSamePixels(other, fx.bindings, kBatchLanes, "another program in the epoch", first); },
       &fx, first},
      {"new epoch, other bindings", [] {}, &changed, second},
      {"same epoch after a run outside any",
       [&] {
         auto batch = batchOf(kBatchLanes);
         p.hoisted->runPixels(fx.bindings, *batch);
       },
       &changed, second},
      {"outside any epoch", [] {}, &fx, 0},
  };
  for (const Step& step : steps) {
    step.before();
    expectSamePixels(p, step.bound->bindings, kBatchLanes, step.what, step.epoch);
  }
}

// Batches of one bindings epoch and program share the fetches their first
// batch resolved; a new epoch (another texture, size or sampler), another
// program in between, a run outside any epoch, and a texture whose level of
// detail matters (which resolves per batch) must all read what the bindings
// hold, as batches outside any epoch do.
TEST(ProgramPasses, SampledFetchesKeptWithinABindingsEpoch) {
  const std::string declarations = R"(
Texture2D t0 : register(t0);
Texture2D t1 : register(t1);
SamplerState s0 : register(s0);
SamplerState s1 : register(s1);
)";
  Programs p = buildBoth(declarations + R"(
float4 PS(float4 uv : TEXCOORD0) : SV_Target {
  return t0.Sample(s0, uv.xy * 0.03) + t1.Sample(s1, uv.yx * 0.05);
}
)",
                         "PS", "ps_5_0");
  Programs other = buildBoth(declarations + "float4 PS(float4 uv : TEXCOORD0) : SV_Target { return t1.Sample(s1, uv.xy); }",
                             "PS", "ps_5_0");
  ASSERT_TRUE(p.hoisted && p.general && other.hoisted && other.general);
  auto small = image(16, 8, 1, 0.0f), wide = image(32, 4, 1, 3.0f), mipped = image(16, 16, 3, 7.0f);
  gpu::SamplerDesc wrap, clampPoint, mirror;
  wrap.minFilter = wrap.magFilter = wrap.mipFilter = gpu::Filter::Linear;
  wrap.addressU = wrap.addressV = gpu::AddressMode::Wrap;
  clampPoint.minFilter = clampPoint.magFilter = clampPoint.mipFilter = gpu::Filter::Point;
  clampPoint.addressU = clampPoint.addressV = gpu::AddressMode::Clamp;
  mirror = wrap;
  mirror.addressU = mirror.addressV = gpu::AddressMode::Mirror;
  auto bound = [](gpu::Image* t0, const gpu::SamplerDesc* s0, gpu::Image* t1, const gpu::SamplerDesc* s1) {
    gpu::ShaderBindings b;
    b.textures[0] = {t0, 0, t0->mipLevels()};
    b.textures[1] = {t1, 0, t1->mipLevels()};
    b.samplers[0] = s0;
    b.samplers[1] = s1;
    return b;
  };
  const gpu::ShaderBindings first = bound(small.get(), &wrap, wide.get(), &clampPoint);
  const gpu::ShaderBindings second = bound(wide.get(), &mirror, small.get(), &wrap);
  const gpu::ShaderBindings minified = bound(mipped.get(), &wrap, small.get(), &clampPoint);
  const uint64_t e1 = gpu::newBindingsEpoch(), e2 = gpu::newBindingsEpoch(), e3 = gpu::newBindingsEpoch();
  struct Step {
    const char* what;
    std::function<void()> before;
    const gpu::ShaderBindings* bindings;
    uint64_t epoch;
  } steps[] = {
      {"first batch of an epoch", [] {}, &first, e1},
      {"same epoch again", [] {}, &first, e1},
      {"same epoch after another program",
       [&] { expectSamePixels(other, second, kBatchLanes, "another program, other bindings", e2); }, &first, e1},
      {"new epoch, other textures and samplers", [] {}, &second, e2},
      {"a level of detail that matters", [] {}, &minified, e3},
      {"the same again", [] {}, &minified, e3},
      {"outside any epoch", [] {}, &first, 0},
      {"an epoch after a run outside any",
       [&] {
         auto batch = batchOf(kBatchLanes);
         p.hoisted->runPixels(first, *batch);
       },
       &second, e2},
  };
  for (const Step& step : steps) {
    step.before();
    expectSamePixels(p, *step.bindings, kBatchLanes, step.what, step.epoch);
    expectSamePixels(p, *step.bindings, 40, std::string(step.what) + ", partial batch", step.epoch);
  }
}

// The components of each input that a shader reads, which are all the
// rasterizer interpolates: a component read only by a branch, a copy, a
// dynamic index or a sample's coordinates counts as read.
TEST(ProgramPasses, InputComponentsRead) {
  struct Case {
    const char* body;  // of float4 PS(float4 uv : TEXCOORD0, float4 pos : SV_Position) : SV_Target
    unsigned uv, pos;
  } cases[] = {
      {"return pos.xyxy;", 0x0, 0x3},
      {"return uv.yyyy + pos.w;", 0x2, 0x8},
      {"if (uv.z > 0) return 1; return 0;", 0x4, 0x0},
      {"float4 v = uv; v.x = 0; return v;", 0xF, 0x0},  // copied whole: every component counts
      {"return uv[counts.x & 3];", 0xF, 0x0},
      {"float w, h; t0.GetDimensions(w, h); return t0.Sample(s0, (pos.xy - 0.5) / float2(w, h)) * uv.w;", 0x8, 0x3},
      {"float4 acc = 0; for (int i = 0; i < counts.x; ++i) acc += uv.x; return acc + pos.z;", 0x1, 0x4},
  };
  for (const Case& c : cases) {
    std::string source = std::string(kDeclarations) +
                         "float4 PS(float4 uv : TEXCOORD0, float4 pos : SV_Position) : SV_Target {\n" + c.body +
                         "\n}\n";
    Programs p = buildBoth(source, "PS", "ps_5_0");
    ASSERT_TRUE(p.hoisted && p.general) << c.body;
    for (const gpu::ShaderProgram* program : {p.hoisted.get(), p.general.get()}) {
      unsigned uv = 0, pos = 0;
      for (const gpu::ShaderIoVariable& in : program->inputs()) {
        if (in.builtin == gpu::BuiltIn::FragCoord) pos = in.componentsRead;
        if (in.builtin == gpu::BuiltIn::None && in.location == 0) uv = in.componentsRead;
      }
      EXPECT_EQ(uv, c.uv) << c.body;
      EXPECT_EQ(pos, c.pos) << c.body;
    }
  }
}

// Division by a value the same in every lane multiplies by its reciprocal when
// that is exact (powers of two with a normal reciprocal) and divides otherwise.
TEST(ProgramPasses, DivisionByAUniformValue) {
  std::string source = std::string(kDeclarations) + R"(
float4 PS(float4 uv : TEXCOORD0, float4 edge : TEXCOORD1) : SV_Target {
  float w, h; t0.GetDimensions(w, h);
  return edge / scale + uv / float4(w, h, offset.xy) + edge.wzyx / offset.z;
}
)";
  Programs p = buildBoth(source, "PS", "ps_5_0");
  ASSERT_TRUE(p.hoisted && p.general);
  const float kDivisors[] = {512.0f, 0.25f, -8.0f, 0x1p126f, 0x1p-126f, -0x1p-126f, 0x1p127f, 0x1p-127f /* denormal */,
                             3.0f, 0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(), 1.0f, 0x1.000002p3f, 0x1p-1f};
  constexpr int kDivisorCount = sizeof(kDivisors) / sizeof(kDivisors[0]);
  Fixture fx;
  for (int i = 0; i < kDivisorCount; ++i) {
    for (int c = 0; c < 4; ++c) {
      fx.params.scale[c] = kDivisors[(i + c) % kDivisorCount];
      fx.params.offset[c] = kDivisors[(i + 5 + 3 * c) % kDivisorCount];
    }
    expectSamePixels(p, fx.bindings, kBatchLanes, "divisors from " + std::to_string(i));
  }
  auto odd = image(24, 3, 1, 0.0f), square = image(16, 16, 1, 0.0f);
  for (const gpu::Image* img : {odd.get(), square.get()}) {
    fx.bindings.textures[0] = {img, 0, 1};
    expectSamePixels(p, fx.bindings, 40, "texture " + std::to_string(img->width()));
  }
}

// Pairs of float ops fused into one (pair_fusion.h) against the same program
// with each op writing its result, in both builds of the element-wise ops: on
// the edge values of TEXCOORD1 (infinities, NaN, denormals, signed zeros) and
// divisors exact and not, and pairs the fusion must leave alone (a result read
// twice, broadcast, written to a target another op reads, or carried by a loop).
TEST(ProgramPasses, FusedPairsOfFloatOps) {
  struct Case {
    const char* body;  // of float4 PS(float4 uv : TEXCOORD0, float4 e : TEXCOORD1, float4 pos : SV_Position)
    size_t fused;  // pairs
  } cases[] = {
      {"float w, h; t0.GetDimensions(w, h); return float4((pos.xy - 0.5) / float2(w, h), uv.zw);", 1},
      {"return (e - uv) / scale;", 1},          // the divisor's rows exact and not: 1.5, -0.5, 3, 0.75
      {"return e / offset + uv;", 1},           // the first op divides by a uniform
      {"return offset - (e + uv);", 1},         // the result on the second op's right
      {"return scale / (e + uv);", 1},          // ... as its divisor
      {"return (e * uv) * (e + uv);", 1},       // the second pair fuses; the first op's result goes elsewhere
      {"float4 acc = e; for (int i = 0; i < counts.x; ++i) acc = (acc - uv) * scale; return acc;", 1},
      {"float4 t = e * uv; return t * t;", 0},  // read as both operands
      {"return (e.x + uv.x) * uv;", 0},         // one row broadcast over four
      {"float4 t = e - uv; return t / uv + t;", 1},  // t read by two ops stays; the division and sum fuse
  };
  gpu::spirv::ProgramOptions unfused;
  unfused.fusePairs = false;
  const gpu::spirv::LaneIsa chosen = gpu::spirv::laneIsaInUse();
  for (const Case& c : cases) {
    std::string source = std::string(kDeclarations) +
                         "float4 PS(float4 uv : TEXCOORD0, float4 e : TEXCOORD1, float4 pos : SV_Position) : "
                         "SV_Target {\n" + c.body + "\n}\n";
    Programs p = buildWith(source, "PS", "ps_5_0", unfused);
    ASSERT_TRUE(p.hoisted && p.general) << c.body;
    EXPECT_EQ(gpu::spirv::fusedPairCount(*p.general), 0u) << c.body;
    EXPECT_EQ(gpu::spirv::fusedPairCount(*p.hoisted), c.fused) << c.body;
    Fixture fx;
    for (gpu::spirv::LaneIsa isa :
         {gpu::spirv::LaneIsa::Baseline, gpu::spirv::LaneIsa::Avx2, gpu::spirv::LaneIsa::Avx512}) {
      if (!gpu::spirv::useLaneIsa(isa)) continue;
      const std::string what = std::string(c.body) + " (" + gpu::spirv::laneIsaName(isa) + ")";
      expectSamePixels(p, fx.bindings, kBatchLanes, what);
      expectSamePixels(p, fx.bindings, 40, what + ", partial batch");
    }
    gpu::spirv::useLaneIsa(chosen);
  }
}

// A fused pair dividing by a uniform row scales the rows whose divisor has an
// exact reciprocal and divides the others; rows run in stretches that scale
// alike, so divisors exact in every row, in none, and alternating or changing
// at one row must all give the unfused bits, for a batch alone and for the
// batches of a draw (which keep how the first ran), whose divisors change at
// the next draw.
TEST(ProgramPasses, FusedPairsByUniformDivisors) {
  const char* const kBodies[] = {
      "return (e - uv) / scale;",  // the second step divides
      "return e / offset + uv;",   // the first step divides
  };
  const float kInf = std::numeric_limits<float>::infinity();
  struct Divisors {
    const char* what;
    float d[4];
  } kDivisorSets[] = {
      {"all exact", {512.0f, 0.25f, -8.0f, 0x1p126f}},
      {"none exact", {3.0f, 0.1f, -0.0f, kInf}},
      {"alternating", {2.0f, 3.0f, 0x1p-126f, 0x1p-127f}},
      {"the first differs", {6.0f, 2.0f, 4.0f, 0.5f}},
      {"the last differs", {1.0f, 2.0f, -4.0f, std::numeric_limits<float>::quiet_NaN()}},
  };
  gpu::spirv::ProgramOptions unfused;
  unfused.fusePairs = false;
  for (const char* body : kBodies) {
    std::string source = std::string(kDeclarations) +
                         "float4 PS(float4 uv : TEXCOORD0, float4 e : TEXCOORD1) : SV_Target {\n" + body + "\n}\n";
    Programs p = buildWith(source, "PS", "ps_5_0", unfused);
    ASSERT_TRUE(p.hoisted && p.general) << body;
    ASSERT_EQ(gpu::spirv::fusedPairCount(*p.hoisted), 1u) << body;
    Fixture fx;
    for (const Divisors& set : kDivisorSets) {
      std::memcpy(fx.params.scale, set.d, sizeof(set.d));
      std::memcpy(fx.params.offset, set.d, sizeof(set.d));
      const std::string what = std::string(body) + ", divisors " + set.what;
      expectSamePixels(p, fx.bindings, kBatchLanes, what);
      expectSamePixels(p, fx.bindings, 40, what + ", partial batch");
      const uint64_t epoch = gpu::newBindingsEpoch();
      expectSamePixels(p, fx.bindings, kBatchLanes, what + ", a draw's first batch", epoch);
      expectSamePixels(p, fx.bindings, kBatchLanes, what + ", a draw's next batch", epoch);
      expectSamePixels(p, fx.bindings, 24, what + ", a draw's partial batch", epoch);
    }
  }
}

// Targets written by a fused pair: a result another op reads back is left to its own op.
TEST(ProgramPasses, FusedPairsIntoTargets) {
  struct Case {
    const char* body;  // of void PS(float4 uv : TEXCOORD0, out float4 o0 : SV_Target0, out float4 o1 : SV_Target1)
    bool fuses;
  } cases[] = {
      {"o0 = (uv - offset) * scale; o1 = uv;", true},
      {"o0 = uv * scale; o1 = o0 + offset;", false},  // the first result is a target
  };
  gpu::spirv::ProgramOptions unfused;
  unfused.fusePairs = false;
  for (const Case& c : cases) {
    std::string source = std::string(kDeclarations) +
                         "void PS(float4 uv : TEXCOORD0, out float4 o0 : SV_Target0, out float4 o1 : SV_Target1) {\n" +
                         c.body + "\n}\n";
    Programs p = buildWith(source, "PS", "ps_5_0", unfused);
    ASSERT_TRUE(p.hoisted && p.general) << c.body;
    EXPECT_EQ(gpu::spirv::fusedPairCount(*p.hoisted) > 0, c.fuses) << c.body;
    Fixture fx;
    expectSamePixels(p, fx.bindings, kBatchLanes, c.body);
    expectSamePixels(p, fx.bindings, 24, std::string(c.body) + ", partial batch");
  }
}

// A thread's lane rows point into the arrays of the batch they last ran on;
// another batch, another program on the same batch, or a discard left in the
// batch must all show in the next run, outside any bindings epoch and within
// one (where a batch after one of its own draw and program keeps the frame).
TEST(ProgramPasses, RowsFollowTheBatchTheyRunOn) {
  const std::string body = "float4 PS(float4 uv : TEXCOORD0, float4 pos : SV_Position) : SV_Target {\n";
  Programs p = buildBoth(std::string(kDeclarations) + body + "if (uv.x > 60) discard; return uv * scale + pos;\n}\n",
                         "PS", "ps_5_0");
  Programs other = buildBoth(std::string(kDeclarations) + body + "return uv.wzyx - pos.y;\n}\n", "PS", "ps_5_0");
  ASSERT_TRUE(p.hoisted && p.general && other.hoisted && other.general);
  Fixture fx;
  auto variant = [](int v) {
    auto batch = batchOf(kBatchLanes);
    for (int c = 0; c < 4; ++c)
      for (int l = 0; l < kBatchLanes; ++l) {
        batch->inputs[0][c][l] += 100.0f * v;
        batch->fragCoord[c][l] = l + 0.5f + v * 16.0f + c;
        batch->outputs[0][c][l] = -1.0f;
      }
    return batch;
  };
  std::unique_ptr<gpu::PixelBatch> batches[] = {variant(0), variant(1)};
  struct Step {
    const Programs* programs;
    int batch;
  } steps[] = {{&p, 0}, {&p, 1}, {&p, 1}, {&p, 0}, {&other, 0}, {&p, 0}, {&other, 1}, {&p, 1}};
  for (const uint64_t epoch : {uint64_t(0), gpu::newBindingsEpoch()}) {
    for (const Step& step : steps) {
      gpu::PixelBatch& mine = *batches[step.batch];
      mine.bindingsEpoch = epoch;
      std::memset(mine.discarded, 1, step.batch ? sizeof(mine.discarded) : 0);  // left by an earlier draw
      for (int c = 0; c < 4; ++c)
        for (int l = 0; l < kBatchLanes; ++l) mine.outputs[0][c][l] = -1.0f;
      step.programs->hoisted->runPixels(fx.bindings, mine);
      auto reference = variant(step.batch);
      std::thread([&] { step.programs->general->runPixels(fx.bindings, *reference); }).join();
      const std::string what = "epoch " + std::to_string(epoch) + ", step on batch " + std::to_string(step.batch);
      for (int l = 0; l < kBatchLanes; ++l) {
        EXPECT_EQ(mine.discarded[l], reference->discarded[l]) << what << ", lane " << l;
        if (reference->discarded[l]) continue;
        for (int c = 0; c < 4; ++c)
          EXPECT_EQ(mine.outputs[0][c][l], reference->outputs[0][c][l]) << what << ", lane " << l << " component " << c;
      }
    }
  }
}

// The inputs a batch carries in fields of its own (which face, which
// primitive) are written for every batch, also within one bindings epoch,
// where the rest of the frame is kept from the batch before.
TEST(ProgramPasses, FacingAndPrimitiveFollowEveryBatch) {
  Programs p = buildBoth(std::string(kDeclarations) + R"(
float4 PS(float4 uv : TEXCOORD0, bool front : SV_IsFrontFace, uint id : SV_PrimitiveID) : SV_Target {
  return front ? uv * scale + id : uv - id * 2;
}
)",
                         "PS", "ps_5_0");
  ASSERT_TRUE(p.hoisted && p.general);
  Fixture fx;
  const struct Step {
    uint32_t primitiveId;
    int frontEvery;  // lane l faces front when l % frontEvery == 0
  } steps[] = {{0, 1}, {7, 1}, {7, 2}, {3, 3}, {3, 3}, {1000, 64}};
  auto batch = batchOf(kBatchLanes);
  batch->bindingsEpoch = gpu::newBindingsEpoch();
  for (const Step& step : steps) {
    auto fill = [&](gpu::PixelBatch& b) {
      b.primitiveId = step.primitiveId;
      for (int l = 0; l < kBatchLanes; ++l) b.frontFacing[l] = l % step.frontEvery == 0;
    };
    fill(*batch);
    p.hoisted->runPixels(fx.bindings, *batch);
    auto reference = batchOf(kBatchLanes);
    fill(*reference);
    std::thread([&] { p.general->runPixels(fx.bindings, *reference); }).join();
    for (int l = 0; l < kBatchLanes; ++l)
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ(batch->outputs[0][c][l], reference->outputs[0][c][l])
            << "primitive " << step.primitiveId << ", front every " << step.frontEvery << ", lane " << l;
  }
}

TEST(ProgramPasses, VertexShaderMatrixFromConstants) {
  const char* source = R"(
cbuffer Frame : register(b0) { float4x4 world; float4 tint; };
struct Out { float4 pos : SV_Position; float4 color : TEXCOORD0; };
Out VS(float4 p : POSITION, float4 c : COLOR) { Out o; o.pos = mul(p, world); o.color = c * tint + tint.wzyx; return o; }
)";
  Programs p = buildBoth(source, "VS", "vs_5_0");
  ASSERT_TRUE(p.hoisted && p.general);
  EXPECT_GT(gpu::spirv::uniformOpCount(*p.hoisted), 0u);
  float constants[20];
  for (int i = 0; i < 20; ++i) constants[i] = float(i % 7) * 0.75f - 1.0f;
  gpu::ShaderBindings bindings;
  bindings.constantBuffers[0] = reinterpret_cast<const uint8_t*>(constants);
  bindings.constantBufferSizes[0] = sizeof(constants);
  auto a = std::make_unique<gpu::VertexBatch>(), b = std::make_unique<gpu::VertexBatch>();
  a->count = b->count = 50;
  for (int location = 0; location < 4; ++location)
    for (int l = 0; l < kBatchLanes; ++l)
      for (int c = 0; c < 4; ++c)
        a->inputs[location][c][l] = b->inputs[location][c][l] = l * 0.5f - c * (location + 1) + location;
  p.hoisted->runVertices(bindings, *a);
  p.general->runVertices(bindings, *b);
  int colorLocation = -1;
  for (const auto& out : p.general->outputs())
    if (out.builtin == gpu::BuiltIn::None) colorLocation = out.location;
  ASSERT_GE(colorLocation, 0);
  for (int l = 0; l < a->count; ++l)
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(a->position[c][l], b->position[c][l]) << "lane " << l;
      EXPECT_EQ(a->outputs[colorLocation][c][l], b->outputs[colorLocation][c][l]) << "lane " << l;
    }
}

// A thread shades a draw's vertices and then its pixels, draw after draw: each
// stage keeps its own registers, so neither may see the other's constants or
// uniform results, within one bindings epoch or across a change of constants.
TEST(ProgramPasses, VertexAndPixelRunsTakeTurnsOnAThread) {
  const std::string vertexSource = std::string(kDeclarations) + R"(
struct Out { float4 pos : SV_Position; float4 color : TEXCOORD0; };
Out VS(float4 p : POSITION) { Out o; o.pos = p * scale + offset; o.color = p * offset.wzyx + scale.yxwz; return o; }
)";
  const std::string pixelSource = std::string(kDeclarations) +
                                  "float4 PS(float4 uv : TEXCOORD0) : SV_Target { return uv * scale + offset * 3; }";
  Programs vertex = buildBoth(vertexSource, "VS", "vs_5_0");
  Programs pixel = buildBoth(pixelSource, "PS", "ps_5_0");
  ASSERT_TRUE(vertex.hoisted && vertex.general && pixel.hoisted && pixel.general);
  Fixture fx;
  auto expectSameVertices = [&](const std::string& what) {
    auto a = std::make_unique<gpu::VertexBatch>(), b = std::make_unique<gpu::VertexBatch>();
    a->count = b->count = 3;
    for (int l = 0; l < kBatchLanes; ++l)
      for (int c = 0; c < 4; ++c) a->inputs[0][c][l] = b->inputs[0][c][l] = l * 0.75f - c;
    vertex.hoisted->runVertices(fx.bindings, *a);
    std::thread([&] { vertex.general->runVertices(fx.bindings, *b); }).join();
    for (int l = 0; l < a->count; ++l)
      for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(a->position[c][l], b->position[c][l]) << what << ", lane " << l;
        for (int location = 0; location < gpu::kMaxIoLocations; ++location)
          EXPECT_EQ(std::memcmp(&a->outputs[location][c][l], &b->outputs[location][c][l], 4), 0)
              << what << ", location " << location << ", lane " << l;
      }
  };
  const struct Turn {
    const char* what;
    float scale0;  // written into the constants in place before the turn
    bool newEpoch;
  } turns[] = {{"first draw", 1.5f, true},
               {"same constants, next draw", 1.5f, true},
               {"constants rewritten, next draw", -7.0f, true},
               {"same epoch again", -7.0f, false}};
  uint64_t epoch = 0;
  for (const Turn& turn : turns) {
    fx.params.scale[0] = turn.scale0;
    if (turn.newEpoch) epoch = gpu::newBindingsEpoch();
    expectSameVertices(std::string(turn.what) + ": vertices");
    expectSamePixels(pixel, fx.bindings, kBatchLanes, std::string(turn.what) + ": pixels", epoch);
    expectSamePixels(pixel, fx.bindings, kBatchLanes, std::string(turn.what) + ": pixels again", epoch);
  }
}

}  // namespace

// --- batches that keep fragCoord.y (rows_along_y.h) --------------------------

// Shaders whose results come partly, wholly or not at all from fragCoord.y and
// the constants alone; a batch that keeps y reuses those rows of the last run.
struct KeptYCase {
  const char* name;
  const char* body;  // of float4 PS(float4 uv : TEXCOORD0, float4 pos : SV_Position) : SV_Target
};
void PrintTo(const KeptYCase& c, std::ostream* os) { *os << c.name; }

const KeptYCase kKeptYCases[] = {
    {"PairOverBothAxes",
     "float w, h; t0.GetDimensions(w, h); return t0.Sample(s0, (pos.xy - 0.5) / float2(w, h)) * 0.9998;"},
    {"OpsOnYAlone", "float v = pos.y * scale.x + offset.y; float u = v * v - scale.z; return float4(pos.x, v, u, 1);"},
    {"YThroughAVarying", "float v = pos.y * uv.x; return float4(v, pos.y - 0.5, v / scale.y, pos.x);"},
    {"YThroughTheLanesX", "float v = pos.y + pos.x; return float4(v, pos.y * 2.0, v * scale.w, 1);"},
    {"YIntoASample", "return t0.Sample(s0, float2(0.25, pos.y / 8.0)) + pos.x;"},
};

class KeptFragCoordY : public ::testing::TestWithParam<KeptYCase> {};

std::string keptYSource(const KeptYCase& c) {
  return std::string(kDeclarations) + "float4 PS(float4 uv : TEXCOORD0, float4 pos : SV_Position) : SV_Target {" +
         c.body + "}";
}

// The batch at block column x of the row of blocks at y: fragCoord x and the
// varyings change with x; y is written only when fillY.
void placeBlock(gpu::PixelBatch& batch, int x, int y, bool fillY) {
  for (int l = 0; l < kBatchLanes; ++l) {
    batch.fragCoord[0][l] = float(x + l % 8) + 0.5f;
    if (fillY) batch.fragCoord[1][l] = float(y + l / 8) + 0.5f;
    spirv_test::setInput(batch, 0, l, {{l * 1.5f + x, l * 0.25f - 3.0f, float(l % 7) - x, 0.5f + l}});
  }
}

void expectSameAsFresh(const Programs& p, const gpu::ShaderBindings& bindings, const gpu::PixelBatch& kept,
                       int x, int y, const std::string& what) {
  auto fresh = batchOf(kBatchLanes);
  placeBlock(*fresh, x, y, true);
  std::thread([&] { p.general->runPixels(bindings, *fresh); }).join();
  for (int l = 0; l < kBatchLanes; ++l)
    for (const gpu::ShaderIoVariable& out : p.general->outputs())
      for (int c = 0; c < out.components; ++c)
        ASSERT_EQ(std::memcmp(&kept.outputs[out.location][c][l], &fresh->outputs[out.location][c][l], 4), 0)
            << what << ", lane " << l << " component " << c << ": " << kept.outputs[out.location][c][l] << " vs "
            << fresh->outputs[out.location][c][l];
}

// Blocks along a row, y kept after the first, as the rasterizer runs them.
TEST_P(KeptFragCoordY, BlocksAlongARowMatchFreshBatches) {
  Fixture fx;
  fx.texture = image(20, 4, 2, 0.0f);  // no two blocks of the row sample alike
  fx.bind();
  const Programs p = buildBoth(keptYSource(GetParam()), "PS", "ps_5_0");
  ASSERT_TRUE(p.hoisted && p.general);
  auto batch = batchOf(kBatchLanes);
  batch->bindingsEpoch = gpu::newBindingsEpoch();
  for (int y : {0, 16}) {
    for (int x = 0; x < 40; x += 8) {
      placeBlock(*batch, x, y, x == 0);
      batch->fragCoordYKept = x != 0;
      p.hoisted->runPixels(fx.bindings, *batch);
      expectSameAsFresh(p, fx.bindings, *batch, x, y, "block " + std::to_string(x) + ", " + std::to_string(y));
    }
  }
}

// Where the rows of the last run cannot be reused, a batch that keeps y still
// runs every step: its first run, a new bindings epoch with other constants,
// and a run after another program's on the same thread.
TEST_P(KeptFragCoordY, StepsAsideWhenTheLastRunLeftNothing) {
  Fixture fx;
  const std::string source = keptYSource(GetParam());
  const Programs p = buildBoth(source, "PS", "ps_5_0");
  const Programs other = buildBoth(source, "PS", "ps_5_0");
  ASSERT_TRUE(p.hoisted && p.general && other.hoisted);
  auto batch = batchOf(kBatchLanes);
  batch->bindingsEpoch = gpu::newBindingsEpoch();
  placeBlock(*batch, 8, 4, true);
  batch->fragCoordYKept = true;  // nothing ran before
  p.hoisted->runPixels(fx.bindings, *batch);
  expectSameAsFresh(p, fx.bindings, *batch, 8, 4, "first run");

  fx.params.scale[0] = -3.25f, fx.params.offset[1] = 9.5f, fx.params.scale[2] = 0.5f;
  fx.texture = image(8, 4, 2, 7.0f);
  fx.bind();
  batch->bindingsEpoch = gpu::newBindingsEpoch();
  placeBlock(*batch, 16, 4, false);
  p.hoisted->runPixels(fx.bindings, *batch);
  expectSameAsFresh(p, fx.bindings, *batch, 16, 4, "new epoch");

  placeBlock(*batch, 24, 12, true);
  batch->fragCoordYKept = false;
  other.hoisted->runPixels(fx.bindings, *batch);
  batch->fragCoordYKept = true;
  placeBlock(*batch, 32, 12, false);
  p.hoisted->runPixels(fx.bindings, *batch);
  expectSameAsFresh(p, fx.bindings, *batch, 32, 12, "after another program");
}

// The outputs a batch left scaled for the merger (PixelBatch::scaledRows),
// multiplied out into its outputs, as the merger stores them.
void multiplyOutScaled(gpu::PixelBatch& batch) {
  if (batch.scaledRows == nullptr) return;
  for (int c = 0; c < 4; ++c)
    for (int l = 0; l < kBatchLanes; ++l)
      batch.outputs[batch.scaledOutput][c][l] = batch.scaledRows[c * kBatchLanes + l] * batch.outputScale[c];
}

// Batches run while the caller holds the float modes (as the rasterizer does
// over a tile) take the bound steps without a lease; each must give what a
// fresh batch gives, whether its output is left scaled or not, and one with a
// discard flag left set must still have it cleared.
TEST_P(KeptFragCoordY, BatchesUnderTheCallersModesMatchFreshBatches) {
  Fixture fx;
  fx.texture = image(20, 4, 2, 0.0f);
  fx.bind();
  const Programs p = buildBoth(keptYSource(GetParam()), "PS", "ps_5_0");
  ASSERT_TRUE(p.hoisted && p.general);
  auto batch = batchOf(kBatchLanes);
  batch->bindingsEpoch = gpu::newBindingsEpoch();
  gpu::FlushDenormals hold;
  for (int x = 0; x < 48; x += 8) {
    placeBlock(*batch, x, 8, x == 0);
    batch->fragCoordYKept = x != 0;
    batch->outputsScalable = x % 16 == 8;
    if (x == 32) batch->discarded[5] = 1;
    p.hoisted->runPixels(fx.bindings, *batch);
    EXPECT_EQ(batch->discarded[5], 0) << "block " << x;
    multiplyOutScaled(*batch);
    expectSameAsFresh(p, fx.bindings, *batch, x, 8, "block " + std::to_string(x));
  }
}

INSTANTIATE_TEST_SUITE_P(Shaders, KeptFragCoordY, ::testing::ValuesIn(kKeptYCases),
                         [](const ::testing::TestParamInfo<KeptYCase>& info) { return std::string(info.param.name); });
