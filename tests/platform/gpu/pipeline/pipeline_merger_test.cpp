// The output merger's row writers (opaque float4 and unorm8 targets) against
// its general writer, on whole blocks, on blocks with masked and discarded
// lanes and on batches of scattered quads; and the unorm row encoder against
// the format table's encoder on the values where rounding and clamping bite.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "gpu/core/flush_denormals.h"
#include "gpu/core/format.h"
#include "gpu/pipeline/output_merger.h"
#include "gpu/pipeline/output_rows.h"
#include "pipeline_test_support.h"

namespace pipeline_test {
namespace {

using gpu::pipeline::LaneSet;
using gpu::pipeline::OutputMerger;

constexpr int kSize = 24;  // a 3 x 3 block target

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Values where the unorm encoding rounds, clamps or must not crash.
const std::vector<float>& edgeValues() {
  static const std::vector<float> values = [] {
    std::vector<float> v = {kNaN, -kNaN, kInf, -kInf, -1.0f, -0.0f, 0.0f,
                            std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                            1.0f, std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f), 2.0f, 1e30f,
                            -1e-30f, 0.2f, 0.5f};
    for (int k : {0, 1, 2, 63, 127, 128, 200, 253, 254}) {
      const float half = (k + 0.5f) / 255.0f;  // exact halves, and the floats either side
      v.push_back(half);
      v.push_back(std::nextafter(half, 0.0f));
      v.push_back(std::nextafter(half, 1.0f));
      v.push_back(float(k) / 255.0f);
    }
    return v;
  }();
  return values;
}

// A batch whose outputs cycle through the edge values, then random ones.
std::unique_ptr<PixelBatch> batchOfEdgeValues(int seed) {
  auto batch = std::make_unique<PixelBatch>();
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-0.5f, 1.5f);
  const std::vector<float>& edges = edgeValues();
  int i = seed;
  for (int c = 0; c < 4; ++c) {
    for (int l = 0; l < kBatchLanes; ++l, ++i) {
      batch->outputs[0][c][l] = i % 3 != 2 ? edges[size_t(i) % edges.size()] : dist(rng);
    }
  }
  batch->laneMask = gpu::kAllLanes;
  batch->count = kBatchLanes;
  std::memset(batch->mask, 1, kBatchLanes);
  return batch;
}

// Quad slots 0 .. slots - 1 of a batch at scattered 2 x 2 positions of the target.
struct ScatteredQuads {
  int8_t dx[kBatchLanes] = {}, dy[kBatchLanes] = {};
  float fdx[kBatchLanes] = {}, fdy[kBatchLanes] = {};
  LaneSet lanes(int slots, int shift) {
    for (int q = 0; q < slots; ++q) {
      const int x = (q % 4) * 6, y = (q / 4) * 6;  // apart, so every lane is its own pixel
      for (int corner = 0; corner < 4; ++corner) {
        const int l = gpu::quadCornerLane(q, corner);
        dx[l] = int8_t(x + shift + (corner & 1)), dy[l] = int8_t(y + shift + (corner >> 1));
        fdx[l] = dx[l], fdy[l] = dy[l];
      }
    }
    LaneSet set;
    set.count = slots * 4;
    set.laneMask = gpu::quadSlotsMask(slots);
    set.dx = dx, set.dy = dy, set.fdx = fdx, set.fdy = fdy;
    return set;
  }
};

struct MergeCase {
  const char* name;
  bool fullBlock;       // else scattered quads
  int slots;            // scattered quads in use
  uint64_t covered;     // lanes with mask 1
  uint64_t discarded;   // lanes the shader discarded
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

const MergeCase kMergeCases[] = {
    {"WholeBlock", true, 16, ~0ull, 0},
    {"RowsWithOneMaskedLane", true, 16, ~0ull & ~(1ull << 9) & ~(1ull << 63), 0},
    {"DiscardedLanes", true, 16, ~0ull, 0x00FF00000000F00Full},
    {"HelperLanesAndDiscards", true, 16, 0x0F0F0F0FFFFFFFFFull, 1ull << 40},
    {"NothingLive", true, 16, 0, 0},
    {"ScatteredQuads", false, 7, ~0ull, 0},
    {"ScatteredQuadsMasked", false, 16, 0x5A5A5A5A5A5A5A5Aull, 0x0000000100000100ull},
};

class MergerRowWriters
    : public testing::TestWithParam<std::tuple<MergeCase, TexelFormat>> {};

// The same batch through both writers into two targets pre-filled with the
// same pattern: every byte must agree, lanes not live included.
TEST_P(MergerRowWriters, WriteWhatTheGeneralWriterWrites) {
  const MergeCase& c = std::get<0>(GetParam());
  const TexelFormat format = std::get<1>(GetParam());
  auto shader = constantShader(0, 0, 0, 0);  // declares SV_Target0
  Image rowTarget(format, kSize, kSize), generalTarget(format, kSize, kSize);
  for (size_t i = 0; i < rowTarget.rowPitch() * kSize; ++i) {
    rowTarget.data()[i] = generalTarget.data()[i] = uint8_t(i * 37 + 11);
  }
  OutputMerger rows, general;
  general.useRowWriters(false);
  DrawState state;
  state.pixelShader = shader.get();
  state.renderTargets[0].image = &rowTarget;
  ASSERT_TRUE(rows.prepare(state));
  state.renderTargets[0].image = &generalTarget;
  ASSERT_TRUE(general.prepare(state));

  for (int seed = 0; seed < 3; ++seed) {
    auto batch = batchOfEdgeValues(seed);
    for (int l = 0; l < kBatchLanes; ++l) {
      batch->mask[l] = (c.covered >> l) & 1;
      batch->discarded[l] = (c.discarded >> l) & 1;
    }
    ScatteredQuads scattered;
    const LaneSet lanes = c.fullBlock ? gpu::pipeline::fullBlockLanes(8 * seed, 8 * (seed % 2)) : scattered.lanes(c.slots, 2 * seed);
    rows.merge(*batch, lanes);
    general.merge(*batch, lanes);
  }
  for (int y = 0; y < kSize; ++y) {
    const uint8_t* a = rowTarget.data() + size_t(y) * rowTarget.rowPitch();
    const uint8_t* b = generalTarget.data() + size_t(y) * generalTarget.rowPitch();
    for (int x = 0; x < kSize; ++x) {
      const int bytes = rowTarget.info().bytesPerTexel;
      EXPECT_EQ(std::memcmp(a + x * bytes, b + x * bytes, size_t(bytes)), 0) << "texel (" << x << ", " << y << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Batches, MergerRowWriters,
    testing::Combine(testing::ValuesIn(kMergeCases),
                     testing::Values(TexelFormat::RGBA32Float, TexelFormat::RGBA8Unorm, TexelFormat::BGRA8Unorm,
                                     TexelFormat::RGBA8UnormSrgb, TexelFormat::R32Float)),
    [](const testing::TestParamInfo<std::tuple<MergeCase, TexelFormat>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + gpu::formatInfo(std::get<1>(info.param)).name;
    });

// A batch whose every lane in use is covered and kept, merged without its
// flags being read, against the merge that reads them: whole blocks and
// scattered quads, with and without the row writers, every byte alike.
TEST(MergerEveryLane, WritesWhatTheMergeOfItsFlagsWrites) {
  auto shader = constantShader(0, 0, 0, 0);
  for (TexelFormat format : {TexelFormat::RGBA32Float, TexelFormat::BGRA8Unorm, TexelFormat::R32Float})
    for (bool rowWriters : {true, false})
      for (bool fullBlock : {true, false}) {
        Image flagged(format, kSize, kSize), unread(format, kSize, kSize);
        for (size_t i = 0; i < flagged.rowPitch() * kSize; ++i) flagged.data()[i] = unread.data()[i] = uint8_t(i * 29 + 5);
        OutputMerger a, b;
        a.useRowWriters(rowWriters);
        b.useRowWriters(rowWriters);
        DrawState state;
        state.pixelShader = shader.get();
        state.renderTargets[0].image = &flagged;
        ASSERT_TRUE(a.prepare(state));
        state.renderTargets[0].image = &unread;
        ASSERT_TRUE(b.prepare(state));
        for (int seed = 0; seed < 3; ++seed) {
          auto batch = batchOfEdgeValues(seed);
          std::memset(batch->mask, 1, sizeof batch->mask);
          std::memset(batch->discarded, 0, sizeof batch->discarded);
          ScatteredQuads scattered;
          const LaneSet lanes = fullBlock ? gpu::pipeline::fullBlockLanes(8 * seed, 8 * (seed % 2)) : scattered.lanes(7, 2 * seed);
          a.merge(*batch, lanes);
          b.mergeEveryLane(*batch, lanes);
        }
        for (int y = 0; y < kSize; ++y)
          EXPECT_EQ(std::memcmp(flagged.data() + size_t(y) * flagged.rowPitch(), unread.data() + size_t(y) * unread.rowPitch(),
                                size_t(kSize) * flagged.info().bytesPerTexel),
                    0)
              << flagged.info().name << (rowWriters ? ", row writers" : ", general writer")
              << (fullBlock ? ", whole blocks" : ", scattered quads") << ", row " << y;
      }
}

// Each edge value through a whole row of the row writer, against the format
// table's encoder called on the value itself.
TEST(MergerRowWriters, EncodeUnormExactlyAsTheFormatTable) {
  auto shader = constantShader(0, 0, 0, 0);
  for (TexelFormat format : {TexelFormat::RGBA8Unorm, TexelFormat::BGRA8Unorm}) {
    Image target(format, 8, 8);
    OutputMerger merger;
    DrawState state;
    state.pixelShader = shader.get();
    state.renderTargets[0].image = &target;
    ASSERT_TRUE(merger.prepare(state));
    const std::vector<float>& edges = edgeValues();
    for (size_t first = 0; first < edges.size(); first += kBatchLanes) {
      auto batch = batchOfEdgeValues(0);
      for (int l = 0; l < kBatchLanes; ++l) {
        const float v = edges[(first + size_t(l)) % edges.size()];
        const float rgba[4] = {v, -v, 1 - v, v * 0.5f};  // each channel its own value, swaps show
        for (int c = 0; c < 4; ++c) batch->outputs[0][c][l] = rgba[c];
      }
      merger.merge(*batch, gpu::pipeline::fullBlockLanes(0, 0));
      for (int l = 0; l < kBatchLanes; ++l) {
        const float rgba[4] = {batch->outputs[0][0][l], batch->outputs[0][1][l], batch->outputs[0][2][l],
                               batch->outputs[0][3][l]};
        uint8_t want[4];
        gpu::formatInfo(format).encode(rgba, want);
        const uint8_t* got = target.data() + size_t(gpu::laneY(l)) * target.rowPitch() + gpu::laneX(l) * 4;
        for (int b = 0; b < 4; ++b) {
          EXPECT_EQ(got[b], want[b]) << target.info().name << " value " << rgba[0] << " byte " << b;
        }
      }
    }
  }
}

// Every build of the float4 block writer the CPU has against texels written one lane at a
// time: the rows asked for hold their lanes' values, bit for bit (NaNs
// included), and every other byte of the target is left as it was.
TEST(MergerRowWriters, Float4BlockWritersMatchLaneByLane) {
  using Writer = void (*)(const gpu::pipeline::LaneRows&, unsigned, uint8_t*, size_t);
  std::vector<std::pair<const char*, Writer>> writers = {{"sse2", gpu::pipeline::storeBlockRowsFloat4Sse2}};
  if (gpu::pipeline::cpuHasAvx2()) writers.push_back({"avx2", gpu::pipeline::storeBlockRowsFloat4Avx2});
#ifdef __x86_64__
  if (gpu::pipeline::cpuHasAvx512()) writers.push_back({"avx512", gpu::pipeline::storeBlockRowsFloat4Avx512});
#endif
  auto batch = batchOfEdgeValues(5);
  constexpr size_t kPitch = 10 * 16 + 4;  // rows wider than the block, not a multiple of a line
  for (const auto& [name, write] : writers) {
    for (unsigned rows : {0xFFu, 0x01u, 0x80u, 0x5Au, 0x00u}) {
      std::vector<uint8_t> got(kPitch * 9), want(kPitch * 9);
      for (size_t i = 0; i < got.size(); ++i) got[i] = want[i] = uint8_t(i * 29 + 3);
      uint8_t* origin = got.data() + kPitch + 20;  // one row and a bit in: bytes on every side
      write(batch->outputs[0], rows, origin, kPitch);
      for (int l = 0; l < kBatchLanes; ++l) {
        if (((rows >> gpu::laneY(l)) & 1) == 0) continue;
        uint8_t* texel = want.data() + kPitch + 20 + size_t(gpu::laneY(l)) * kPitch + size_t(gpu::laneX(l)) * 16;
        for (int c = 0; c < 4; ++c) std::memcpy(texel + 4 * c, &batch->outputs[0][c][l], 4);
      }
      EXPECT_EQ(got, want) << name << " rows 0x" << std::hex << rows;
    }
  }
}

// Every build of the unorm8 block writer the CPU has against the format table's encoder lane
// by lane, in both channel orders: the rows asked for hold their lanes' texels
// (edge values where rounding and clamping bite), every other byte is left alone.
TEST(MergerRowWriters, Unorm8BlockWritersMatchTheFormatTable) {
  using Writer = void (*)(const gpu::pipeline::LaneRows&, unsigned, bool, uint8_t*, size_t);
  std::vector<std::pair<const char*, Writer>> writers = {{"sse2", gpu::pipeline::storeBlockRowsUnorm8Sse2}};
  if (gpu::pipeline::cpuHasAvx2()) writers.push_back({"avx2", gpu::pipeline::storeBlockRowsUnorm8Avx2});
#ifdef __x86_64__
  if (gpu::pipeline::cpuHasAvx512()) writers.push_back({"avx512", gpu::pipeline::storeBlockRowsUnorm8Avx512});
#endif
  constexpr size_t kPitch = 10 * 4 + 3;  // rows wider than the block, not a multiple of 4
  for (const auto& [name, write] : writers)
    for (TexelFormat format : {TexelFormat::RGBA8Unorm, TexelFormat::BGRA8Unorm})
      for (int seed = 0; seed < 3; ++seed)
        for (unsigned rows : {0xFFu, 0x01u, 0x80u, 0x5Au, 0x00u}) {
          auto batch = batchOfEdgeValues(seed);
          std::vector<uint8_t> got(kPitch * 9), want(kPitch * 9);
          for (size_t i = 0; i < got.size(); ++i) got[i] = want[i] = uint8_t(i * 29 + 3);
          const size_t origin = kPitch + 5;  // one row and a bit in: bytes on every side
          write(batch->outputs[0], rows, format == TexelFormat::BGRA8Unorm, got.data() + origin, kPitch);
          for (int l = 0; l < kBatchLanes; ++l) {
            if (((rows >> gpu::laneY(l)) & 1) == 0) continue;
            const float rgba[4] = {batch->outputs[0][0][l], batch->outputs[0][1][l], batch->outputs[0][2][l],
                                   batch->outputs[0][3][l]};
            gpu::formatInfo(format).encode(rgba, want.data() + origin + size_t(gpu::laneY(l)) * kPitch +
                                                     size_t(gpu::laneX(l)) * 4);
          }
          EXPECT_EQ(got, want) << name << " " << gpu::formatInfo(format).name << " seed " << seed << " rows 0x"
                               << std::hex << rows;
        }
}

// x * k with x the first operand, as the shader's multiply takes it: of two
// NaNs x's.
float productInOrder(float x, float k) {
  __m128 v = _mm_set_ss(x);
  asm("mulss %1, %0" : "+x"(v) : "x"(_mm_set_ss(k)));
  return _mm_cvtss_f32(v);
}

// Every build of the scaled float4 block writer against texels written one
// lane at a time from each lane's products, with denormals flushed as in a
// draw: scales that round, overflow, flush, are NaN (another NaN than the
// batch's, so the operand order shows) or differ per component.
TEST(MergerRowWriters, ScaledFloat4BlockWritersMatchLaneByLane) {
  using Writer = void (*)(const gpu::pipeline::LaneRows&, const float*, uint8_t*, size_t);
  std::vector<std::pair<const char*, Writer>> writers = {{"rows", gpu::pipeline::storeBlockFloat4ScaledRows}};
#ifdef __x86_64__
  if (gpu::pipeline::cpuHasAvx512()) writers.push_back({"avx512", gpu::pipeline::storeBlockFloat4ScaledAvx512});
#endif
  uint32_t otherNaNBits = 0x7FA00001u;  // a signalling NaN: quieted by the multiply
  float otherNaN;
  std::memcpy(&otherNaN, &otherNaNBits, 4);
  const float scales[][4] = {{0.9998f, 0.9998f, 0.9998f, 0.9998f},
                             {1.0f, -2.0f, 0.5f, 3.0f},
                             {1e30f, std::numeric_limits<float>::min(), 0.0f, -0.0f},
                             {otherNaN, std::numeric_limits<float>::denorm_min(), kInf, 0.25f}};
  gpu::FlushDenormals flush;
  constexpr size_t kPitch = 10 * 16 + 4;
  for (int seed = 0; seed < 3; ++seed) {
    auto batch = batchOfEdgeValues(seed);
    for (const float* scale : scales)
      for (const auto& [name, write] : writers) {
        std::vector<uint8_t> got(kPitch * 9), want(kPitch * 9);
        for (size_t i = 0; i < got.size(); ++i) got[i] = want[i] = uint8_t(i * 29 + 3);
        write(batch->outputs[0], scale, got.data() + kPitch + 20, kPitch);
        for (int l = 0; l < kBatchLanes; ++l) {
          uint8_t* texel = want.data() + kPitch + 20 + size_t(gpu::laneY(l)) * kPitch + size_t(gpu::laneX(l)) * 16;
          for (int c = 0; c < 4; ++c) {
            const float product = productInOrder(batch->outputs[0][c][l], scale[c]);
            std::memcpy(texel + 4 * c, &product, 4);
          }
        }
        EXPECT_EQ(got, want) << name << " seed " << seed << " scale " << scale[0] << ", " << scale[1];
      }
  }
}

// The merger takes a scaled output only when every batch merged whole is
// stored by the float4 block writer; a whole block's scaled output lands as
// its products would, and an output other than the scaled one as it is.
TEST(MergerScaledOutputs, TakenOnlyByWholeFloatStores) {
  auto shader = std::make_unique<LambdaPixelShader>(std::vector<int>{}, [](PixelBatch&) {}, 2);
  struct Case {
    const char* name;
    TexelFormat first, second;  // the second target's format (Unknown: none)
    bool depth, blend, rowWriters;
    bool takes;
  };
  const Case cases[] = {
      {"Float", TexelFormat::RGBA32Float, TexelFormat::Unknown, false, false, true, true},
      {"TwoFloat", TexelFormat::RGBA32Float, TexelFormat::RGBA32Float, false, false, true, true},
      {"Unorm", TexelFormat::BGRA8Unorm, TexelFormat::Unknown, false, false, true, false},
      {"FloatAndUnorm", TexelFormat::RGBA32Float, TexelFormat::RGBA8Unorm, false, false, true, false},
      {"OneChannelFloat", TexelFormat::R32Float, TexelFormat::Unknown, false, false, true, false},
      {"Depth", TexelFormat::RGBA32Float, TexelFormat::Unknown, true, false, true, false},
      {"Blending", TexelFormat::RGBA32Float, TexelFormat::Unknown, false, true, true, false},
      {"GeneralWriter", TexelFormat::RGBA32Float, TexelFormat::Unknown, false, false, false, false},
  };
  gpu::FlushDenormals flush;
  for (const Case& c : cases) {
    Image first(c.first, kSize, kSize), second(c.second == TexelFormat::Unknown ? c.first : c.second, kSize, kSize);
    Image depth(TexelFormat::D32Float, kSize, kSize);
    DrawState state;
    state.pixelShader = shader.get();
    state.renderTargets[0].image = &first;
    if (c.second != TexelFormat::Unknown) state.renderTargets[1].image = &second;
    state.blend.independentBlend = true;
    state.blend.targets[0].enable = c.blend;
    if (c.depth) {
      state.depthTarget.image = &depth;
      state.depth.enable = true;
    }
    OutputMerger merger;
    merger.useRowWriters(c.rowWriters);
    ASSERT_TRUE(merger.prepare(state));
    EXPECT_EQ(merger.takesScaledOutputs(), c.takes) << c.name;
    if (!c.takes) continue;

    // The scaled batch against one holding the products, into targets alike.
    Image firstWant(first.format(), kSize, kSize), secondWant(second.format(), kSize, kSize);
    OutputMerger products;
    state.renderTargets[0].image = &firstWant;
    if (c.second != TexelFormat::Unknown) state.renderTargets[1].image = &secondWant;
    ASSERT_TRUE(products.prepare(state));
    for (int seed = 0; seed < 2; ++seed) {
      auto scaled = batchOfEdgeValues(seed);
      auto plain = batchOfEdgeValues(seed);
      auto rows = batchOfEdgeValues(seed + 7);  // the rows the scaled output is left as
      const int location = seed;                // each output in turn is the scaled one
      const float scale[4] = {0.9998f, -0.5f, 2.0f, 1.0f};
      for (int ch = 0; ch < 4; ++ch)
        for (int l = 0; l < kBatchLanes; ++l) {
          scaled->outputs[1][ch][l] = plain->outputs[1][ch][l] = rows->outputs[0][ch][l] + 1.0f;
          scaled->outputs[location][ch][l] = -1.0f;  // the scaled output's own rows: never read
          plain->outputs[location][ch][l] = productInOrder(rows->outputs[0][ch][l], scale[ch]);
        }
      scaled->scaledRows = &rows->outputs[0][0][0];
      scaled->scaledOutput = location;
      std::memcpy(scaled->outputScale, scale, sizeof scale);
      const LaneSet lanes = gpu::pipeline::fullBlockLanes(8 * seed, 8);
      merger.mergeEveryLane(*scaled, lanes);
      products.mergeEveryLane(*plain, lanes);
    }
    EXPECT_EQ(std::memcmp(first.data(), firstWant.data(), first.byteSize()), 0) << c.name;
    EXPECT_EQ(std::memcmp(second.data(), secondWant.data(), second.byteSize()), 0) << c.name;
  }
}

}  // namespace
}  // namespace pipeline_test
