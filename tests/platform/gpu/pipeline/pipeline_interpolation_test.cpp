// Perspective-correct interpolation and fragCoord; input assembly.
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "gpu/pipeline/input_assembler.h"
#include "gpu/pipeline/interpolation.h"
#include "gpu/pipeline/plane_rows.h"
#include "pipeline_test_support.h"

namespace pipeline_test {
namespace {

// Interpolated (u, v), fragCoord.z and fragCoord.w at every covered pixel
// against barycentric interpolation written out in double: u = sum(l u / w) /
// sum(l / w) with l the screen-space barycentrics.
TEST(PipelineInterpolation, VaryingsArePerspectiveCorrect) {
  DrawFixture f(64, 64);
  auto shader = std::make_unique<LambdaPixelShader>(std::vector<int>{kAttribute1}, [](PixelBatch& b) {
    for (int l = 0; l < kBatchLanes; ++l) {
      b.outputs[0][0][l] = b.inputs[kAttribute1][0][l];
      b.outputs[0][1][l] = b.inputs[kAttribute1][1][l];
      b.outputs[0][2][l] = b.fragCoord[2][l];
      b.outputs[0][3][l] = b.fragCoord[3][l];
    }
  });
  f.state().pixelShader = shader.get();
  // Screen positions on the sub-pixel grid; strongly different w.
  const double sx[3] = {3.25, 60.75, 20.0}, sy[3] = {2.5, 10.0, 61.5};
  const float w[3] = {1.0f, 4.0f, 0.5f}, z[3] = {0.1f, 0.9f, 0.5f};
  const float u[3] = {0.0f, 1.0f, 0.25f}, v[3] = {2.0f, -1.0f, 0.5f};
  std::vector<TestVertex> vertices;
  for (int i = 0; i < 3; ++i) vertices.push_back(f.at(sx[i], sy[i], z[i], w[i], {u[i], v[i], 0, 1}));
  f.draw(Topology::TriangleList, vertices);

  const double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
  int checked = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      double l[3];
      for (int i = 0; i < 3; ++i) {
        const int a = (i + 1) % 3, b = (i + 2) % 3;
        l[i] = ((sx[b] - sx[a]) * (py - sy[a]) - (sy[b] - sy[a]) * (px - sx[a])) / area;
      }
      const float* t = f.texel(x, y);
      if (l[0] < 1e-6 || l[1] < 1e-6 || l[2] < 1e-6) {
        if (l[0] < -1e-6 || l[1] < -1e-6 || l[2] < -1e-6) {
          EXPECT_EQ(t[3], 0.0f) << "outside pixel (" << x << ", " << y << ") drawn";
        }
        continue;
      }
      double rhw = 0, uw = 0, vw = 0, depth = 0;
      for (int i = 0; i < 3; ++i) {
        rhw += l[i] / w[i];
        uw += l[i] * u[i] / w[i];
        vw += l[i] * v[i] / w[i];
        depth += l[i] * z[i];
      }
      EXPECT_NEAR(t[0], uw / rhw, 2e-5) << "u at (" << x << ", " << y << ")";
      EXPECT_NEAR(t[1], vw / rhw, 2e-5) << "v at (" << x << ", " << y << ")";
      EXPECT_NEAR(t[2], depth, 2e-5) << "z at (" << x << ", " << y << ")";
      EXPECT_NEAR(t[3], rhw, 2e-5) << "1/w at (" << x << ", " << y << ")";
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST(PipelineInterpolation, FragCoordHoldsPixelCentres) {
  DrawFixture f(24, 16);
  auto shader = std::make_unique<LambdaPixelShader>(std::vector<int>{}, [](PixelBatch& b) {
    for (int l = 0; l < kBatchLanes; ++l) {
      for (int c = 0; c < 4; ++c) b.outputs[0][c][l] = b.fragCoord[c][l];
    }
  });
  f.state().pixelShader = shader.get();
  f.draw(Topology::TriangleStrip, {f.at(0, 0, 0.25f, 2), f.at(24, 0, 0.25f, 2), f.at(0, 16, 0.25f, 2),
                                   f.at(24, 16, 0.25f, 2)});
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 24; ++x) {
      const float* t = f.texel(x, y);
      ASSERT_EQ(t[0], x + 0.5f);
      ASSERT_EQ(t[1], y + 0.5f);
      ASSERT_EQ(t[2], 0.25f);
      ASSERT_EQ(t[3], 0.5f);
    }
  }
}

// Helper lanes (quad pixels outside the primitive) still carry interpolated
// values, so differences within a quad, the derivatives that implicit-LOD
// sampling takes, are right even along a thin triangle's edges.
TEST(PipelineInterpolation, HelperLanesCarryValuesForQuadDerivatives) {
  DrawFixture f(32, 32);
  auto shader = std::make_unique<LambdaPixelShader>(std::vector<int>{kAttribute1}, [](PixelBatch& b) {
    const float* u = b.inputs[kAttribute1][0];
    const float* v = b.inputs[kAttribute1][1];
    for (int slot = 0; slot < gpu::kQuadSlots; ++slot) {
      const int q = gpu::quadSlotLane(slot);
      const float dudx = u[q + gpu::kLaneRight] - u[q], dvdy = v[q + gpu::kLaneBelow] - v[q];
      for (int corner = 0; corner < 4; ++corner) {
        const int l = gpu::quadCornerLane(slot, corner);
        b.outputs[0][0][l] = dudx;
        b.outputs[0][1][l] = dvdy;
        b.outputs[0][2][l] = 0;
        b.outputs[0][3][l] = b.mask[l];
      }
    }
  });
  f.state().pixelShader = shader.get();
  // A sliver (vertices on the sub-pixel grid): most of its quads have only one
  // or two covered pixels.  u = x / 4, v = y / 8.
  const auto vertex = [&](double x, double y) { return f.at(x, y, 0.5f, 1, {float(x / 4), float(y / 8)}); };
  f.draw(Topology::TriangleList, {vertex(1.25, 0.25), vertex(30.75, 29.875), vertex(2.875, 1.125)});
  int covered = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const float* t = f.texel(x, y);
      if (t[3] == 0) continue;
      ++covered;
      EXPECT_NEAR(t[0], 0.25f, 1e-5) << "du/dx at (" << x << ", " << y << ")";
      EXPECT_NEAR(t[1], 0.125f, 1e-5) << "dv/dy at (" << x << ", " << y << ")";
    }
  }
  EXPECT_GT(covered, 5);
}

// A vertex shader that only declares inputs: the input assembler is called directly.
class InputsOnlyShader final : public TestShader {
 public:
  InputsOnlyShader() : TestShader(ShaderStage::Vertex) {
    inputs_ = {{"a", 0, 4}, {"b", 1, 2}, {"c", 2, 4}, {"unbound", 3, 4}, {"id", -1, 1, BuiltIn::VertexIndex}};
  }
};

// Every build of a full block's plane rows the CPU has against the per-lane
// sum the quads take, (base + a x) + b y times w: bit for bit, with and
// without w, on planes where a sum out of order rounds otherwise, signed
// zeros, overflow, infinities, NaNs and denormals.
TEST(PipelineInterpolation, PlaneBlockRowsMatchThePerLaneSum) {
  using Rows = void (*)(float, float, float, const float*, float*);
  std::vector<std::pair<const char*, Rows>> builds = {{"sse2", gpu::pipeline::planeBlockRowsSse2}};
#ifdef __x86_64__
  if (gpu::pipeline::cpuHasAvx512()) builds.push_back({"avx512", gpu::pipeline::planeBlockRowsAvx512});
#endif
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct PlaneCase {
    float base, a, b;
  } const kPlanes[] = {
      {0.5f, 1.0f, 0.0f},     {1e8f, 0.1f, -0.3f},   {0.1f, 1.0f / 3.0f, -2.0f / 7.0f}, {-0.0f, -0.0f, 0.0f},
      {3e38f, 1e38f, 1e38f},  {inf, -inf, 1.0f},     {nan, 1.0f, 1.0f},                 {1.0f, 1e-39f, 3.0f},
      {-5.5f, 0.0f, 1e-38f},
  };
  alignas(64) float w[kBatchLanes];
  const float kW[] = {1.0f, 0.5f, -3.0f, 0.0f, 1e-3f, 7.0f, inf, 1e30f, -0.0f};
  for (int l = 0; l < kBatchLanes; ++l) w[l] = kW[l % (sizeof(kW) / sizeof(kW[0]))];
  for (const auto& [name, rows] : builds)
    for (const PlaneCase& p : kPlanes)
      for (const float* weights : {static_cast<const float*>(nullptr), static_cast<const float*>(w)}) {
        alignas(64) float out[kBatchLanes];
        rows(p.base, p.a, p.b, weights, out);
        for (int l = 0; l < kBatchLanes; ++l) {
          float want = p.base + p.a * float(gpu::laneX(l));
          want = want + p.b * float(gpu::laneY(l));
          if (weights) want = want * weights[l];
          EXPECT_EQ(std::memcmp(&out[l], &want, 4), 0) << name << " plane (" << p.base << ", " << p.a << ", " << p.b
                                                        << ")" << (weights ? " times w" : "") << ", lane " << l
                                                        << ": " << out[l] << " vs " << want;
        }
      }
}

// A full block (whole rows) against the same 64 lanes handed over as quads
// (the per-lane path), for each set of needs: every needed component alike,
// bit for bit, and fragCoord x left as it was when it is not needed.
TEST(PipelineInterpolation, FullBlockMatchesItsLanesAsQuads) {
  using gpu::pipeline::InterpolationNeeds;
  struct NeedsCase {
    const char* name;
    uint8_t fragCoord;
    bool depth;
    int varyings;
  } const kNeeds[] = {
      {"XOnly", 0x1, false, 0},     {"YOnly", 0x2, false, 0},       {"XY", 0x3, false, 0},
      {"XAndDepth", 0x1, true, 0},  {"XAndAVarying", 0x1, false, 1}, {"Nothing", 0x0, false, 0},
      {"Everything", 0xF, true, 1},
  };
  gpu::pipeline::Plane planes[gpu::pipeline::kFirstVaryingPlane + 1] = {
      {0.25, -0.5, 0.125}, {1e-3, 2e-3, 1.0}, {0.3, 0.7, -2.0}};
  gpu::pipeline::RasterPrimitive primitive{};
  primitive.affine = true;
  gpu::pipeline::VaryingLayout varyings;
  varyings.location[0] = 0;
  varyings.component[0] = 0;
  for (const NeedsCase& c : kNeeds)
    for (const int originX : {0, 504, 1 << 24}) {
      InterpolationNeeds needs;
      needs.fragCoord = c.fragCoord;
      needs.depth = c.depth;
      varyings.count = c.varyings;
      gpu::pipeline::LaneSet full = gpu::pipeline::fullBlockLanes(originX, 16), quads = full;
      quads.fullBlock = false;
      auto a = std::make_unique<PixelBatch>(), b = std::make_unique<PixelBatch>();
      std::memset(static_cast<void*>(a.get()), 0x5A, sizeof(PixelBatch));
      std::memset(static_cast<void*>(b.get()), 0x5A, sizeof(PixelBatch));
      gpu::pipeline::interpolate(primitive, planes, varyings, needs, full, *a);
      gpu::pipeline::interpolate(primitive, planes, varyings, needs, quads, *b);
      EXPECT_EQ(std::memcmp(a->fragCoord, b->fragCoord, sizeof a->fragCoord), 0) << c.name << " at " << originX;
      EXPECT_EQ(std::memcmp(a->inputs[0][0], b->inputs[0][0], sizeof a->inputs[0][0]), 0) << c.name << " at " << originX;
      if (!(c.fragCoord & 0x1)) {
        uint8_t untouched[sizeof a->fragCoord[0]];
        std::memset(untouched, 0x5A, sizeof untouched);
        EXPECT_EQ(std::memcmp(a->fragCoord[0], untouched, sizeof untouched), 0) << c.name << " wrote fragCoord x";
      }
    }
}

TEST(PipelineInputAssembly, DecodesFormatsHonoursOffsetsAndReadsZeroPastTheBuffer) {
  struct Vertex {
    float a[4];
    float b[2];
  };
  const Vertex stream0[2] = {{{1, 2, 3, 4}, {5, 6}}, {{7, 8, 9, 10}, {11, 12}}};
  // Stream 1: 8 bytes skipped by the stream offset, then 8-byte vertices with
  // the colour at byte 4.
  uint8_t stream1[8 + 3 * 8] = {};
  for (int i = 0; i < 3; ++i) {
    uint8_t* colour = stream1 + 8 + i * 8 + 4;
    colour[0] = uint8_t(51 * i), colour[1] = 255, colour[2] = 0, colour[3] = uint8_t(102 + i);
  }
  gpu::DrawState state;
  state.streams[0] = gpu::VertexStream{reinterpret_cast<const uint8_t*>(stream0), sizeof stream0, sizeof(Vertex), 0};
  state.streams[1] = gpu::VertexStream{stream1, sizeof stream1, 8, 8};
  state.attributes[0] = gpu::VertexAttribute{0, 0, 0, TexelFormat::RGBA32Float};
  state.attributes[1] = gpu::VertexAttribute{1, 0, 16, TexelFormat::RG32Float};
  state.attributes[2] = gpu::VertexAttribute{2, 1, 4, TexelFormat::RGBA8Unorm};
  state.attributeCount = 3;
  InputsOnlyShader shader;
  auto batch = std::make_unique<gpu::VertexBatch>();
  gpu::pipeline::fetchVertexInputs(state, shader, 0, 3, *batch);

  EXPECT_EQ(batch->count, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(batch->vertexIndex[i], uint32_t(i));
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(batch->inputs[0][c][1], stream0[1].a[c]);
    EXPECT_EQ(batch->inputs[0][c][2], 0.0f) << "vertex 2 lies past the end of stream 0";
    EXPECT_EQ(batch->inputs[3][c][0], 0.0f) << "no attribute feeds location 3";
  }
  // RG32Float fills (x, y, 0, 1).
  EXPECT_EQ(batch->inputs[1][0][0], 5.0f);
  EXPECT_EQ(batch->inputs[1][1][0], 6.0f);
  EXPECT_EQ(batch->inputs[1][2][0], 0.0f);
  EXPECT_EQ(batch->inputs[1][3][0], 1.0f);
  // RGBA8Unorm through the stream offset.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(batch->inputs[2][0][i], 51.0f * i / 255);
    EXPECT_FLOAT_EQ(batch->inputs[2][1][i], 1.0f);
    EXPECT_FLOAT_EQ(batch->inputs[2][3][i], (102.0f + i) / 255);
  }
}

}  // namespace
}  // namespace pipeline_test
