// Lines, points and a geometry shader that expands points into quads.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pipeline_test_support.h"

namespace pipeline_test {
namespace {

using Pixels = std::set<std::pair<int, int>>;

Pixels litPixels(const DrawFixture& f) {
  Pixels lit;
  for (int y = 0; y < f.height(); ++y) {
    for (int x = 0; x < f.width(); ++x) {
      EXPECT_LE(f.hits(x, y), 1.0f) << "pixel (" << x << ", " << y << ") drawn twice";
      if (f.hits(x, y) != 0) lit.insert({x, y});
    }
  }
  return lit;
}

std::string describe(const Pixels& pixels) {
  std::string s;
  for (auto [x, y] : pixels) s += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
  return s;
}

struct LineCase {
  const char* name;
  Topology topology;
  std::vector<std::pair<double, double>> points;  // pixel positions
  Pixels expected;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class PipelineLines : public testing::TestWithParam<LineCase> {};

TEST_P(PipelineLines, LightExactlyTheDiamondExitPixels) {
  const LineCase& c = GetParam();
  DrawFixture f(16, 10);
  f.countHits();
  std::vector<TestVertex> vertices;
  for (auto [x, y] : c.points) vertices.push_back(f.at(x, y));
  f.draw(c.topology, vertices);
  const Pixels lit = litPixels(f);
  EXPECT_EQ(lit, c.expected) << "lit: " << describe(lit) << "\nexpected: " << describe(c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PipelineLines,
    testing::Values(
        // The last pixel is left out; reversed, the other end is.
        LineCase{"HorizontalCentreToCentre", Topology::LineList, {{0.5, 0.5}, {5.5, 0.5}},
                 {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}},
        LineCase{"HorizontalReversed", Topology::LineList, {{5.5, 0.5}, {0.5, 0.5}},
                 {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
        LineCase{"Vertical", Topology::LineList, {{2.5, 1.5}, {2.5, 6.5}},
                 {{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}}},
        LineCase{"Diagonal", Topology::LineList, {{0.5, 0.5}, {4.5, 4.5}}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        // A start inside a diamond still draws it, an end inside one does not.
        LineCase{"OffCentreEnds", Topology::LineList, {{0.7, 0.5}, {3.7, 0.5}}, {{0, 0}, {1, 0}, {2, 0}}},
        LineCase{"ShallowSlope", Topology::LineList, {{0.5, 0.6}, {8.5, 2.6}},
                 {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {7, 2}}},
        LineCase{"ShorterThanAPixelInsideOneDiamond", Topology::LineList, {{3.4, 3.5}, {3.6, 3.5}}, {}},
        // A strip draws its joints once: the marker's L shape.
        LineCase{"StripJointDrawnOnce", Topology::LineStrip, {{2.5, 1.5}, {2.5, 6.5}, {7.5, 6.5}},
                 {{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}}},
        // A list pairs vertices; an odd one at the end is dropped.
        LineCase{"ListWithOddVertex", Topology::LineList, {{0.5, 8.5}, {3.5, 8.5}, {9.5, 9.5}},
                 {{0, 8}, {1, 8}, {2, 8}}},
        // Along pixel borders (the marker's case): the pixels below and to the right.
        LineCase{"AlongPixelBorders", Topology::LineStrip, {{10.0, 1.0}, {10.0, 4.0}, {13.0, 4.0}},
                 {{10, 1}, {10, 2}, {10, 3}, {10, 4}, {11, 4}, {12, 4}}},
        LineCase{"ClippedAtTheTargetEdge", Topology::LineList, {{12.5, 2.5}, {30.5, 2.5}},
                 {{12, 2}, {13, 2}, {14, 2}, {15, 2}}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(PipelinePoints, EachPointLightsOnePixelWithItsOwnAttributes) {
  DrawFixture f(16, 16);
  auto shader = inputShader(kAttribute1);
  f.state().pixelShader = shader.get();
  struct Case {
    double x, y;
    int px, py;  // -1: outside
  } cases[] = {
      {3.5, 2.5, 3, 2},
      {10.2, 5.9, 10, 5},
      {4.0, 4.0, 3, 3},    // exactly between centres: up and to the left
      {15.9, 15.9, 15, 15},
      {-0.5, 2.0, -1, -1},
  };
  std::vector<TestVertex> points;
  for (size_t i = 0; i < std::size(cases); ++i) {
    points.push_back(f.at(cases[i].x, cases[i].y, 0.5f, 1.0f, {float(i + 1), 0, 0, 1}));
  }
  f.draw(Topology::PointList, points);
  int lit = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) lit += f.texel(x, y)[3] != 0;
  }
  int expectedLit = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].px < 0) continue;
    ++expectedLit;
    EXPECT_EQ(f.texel(cases[i].px, cases[i].py)[0], float(i + 1)) << "point " << i;
  }
  EXPECT_EQ(lit, expectedLit);
}

// A geometry shader of the text overlay's kind: each point becomes a square of
// 2 * halfSize pixels (halfSize in attribute 1), drawn as a four-vertex strip,
// with its corner coordinate (0 or 1 in u and v) as output location 2.
class PointToQuadShader final : public TestShader {
 public:
  PointToQuadShader(int width, int height, int maxVertices = 4)
      : TestShader(ShaderStage::Geometry), width_(width), height_(height), maxVertices_(maxVertices) {
    inputs_ = {{"SV_Position", -1, 4, BuiltIn::Position}, {"size", kAttribute1, 4}};
    outputs_ = {{"SV_Position", -1, 4, BuiltIn::Position}, {"corner", kAttribute2, 4}};
  }
  int maxVertices() const override { return maxVertices_; }
  gpu::GeometryPrimitive inputPrimitive() const override { return gpu::GeometryPrimitive::Point; }
  gpu::GeometryOutputTopology outputTopology() const override {
    return gpu::GeometryOutputTopology::TriangleStrip;
  }
  void runGeometry(const gpu::ShaderBindings&, const gpu::GeometryInput& input,
                   gpu::GeometrySink& sink) const override {
    const float* p = input.position[0];
    const float half = input.inputs[0][kAttribute1][0];
    const float hx = half * 2 / width_, hy = half * 2 / height_;
    const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};  // u right, v down
    for (const auto& c : corners) {
      float position[4] = {p[0] + (c[0] * 2 - 1) * hx, p[1] - (c[1] * 2 - 1) * hy, p[2], p[3]};
      float outputs[gpu::kMaxIoLocations][4] = {};
      outputs[kAttribute2][0] = c[0];
      outputs[kAttribute2][1] = c[1];
      outputs[kAttribute2][3] = float(input.primitiveId);
      sink.emitVertex(position, outputs);
    }
    sink.endPrimitive();
  }

 private:
  int width_, height_, maxVertices_;
};

TEST(PipelineGeometryShader, ExpandsPointsIntoQuadsWithInterpolatedCorners) {
  DrawFixture f(32, 32);
  PointToQuadShader geometry(32, 32);
  auto pixel = inputShader(kAttribute2);
  f.state().geometryShader = &geometry;
  f.state().pixelShader = pixel.get();
  // Culling on: the strip's alternating triangles must both be front-facing.
  f.state().raster.cull = gpu::CullMode::Back;
  f.draw(Topology::PointList, {f.at(8, 8, 0.5f, 1, {2}), f.at(20, 24, 0.5f, 1, {4})});

  struct Square {
    int x0, y0, size;
    float id;
  } squares[] = {{6, 6, 4, 0}, {16, 20, 8, 1}};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const float* t = f.texel(x, y);
      const Square* in = nullptr;
      for (const Square& s : squares) {
        if (x >= s.x0 && x < s.x0 + s.size && y >= s.y0 && y < s.y0 + s.size) in = &s;
      }
      if (in == nullptr) {
        EXPECT_EQ(t[0] + t[1] + t[3], 0.0f) << "pixel (" << x << ", " << y << ") outside the squares";
        continue;
      }
      EXPECT_NEAR(t[0], (x - in->x0 + 0.5f) / in->size, 1e-5) << "u at (" << x << ", " << y << ")";
      EXPECT_NEAR(t[1], (y - in->y0 + 0.5f) / in->size, 1e-5) << "v at (" << x << ", " << y << ")";
      EXPECT_EQ(t[3], in->id) << "primitive id at (" << x << ", " << y << ")";
    }
  }
}

TEST(PipelineGeometryShader, EmitsNoMoreThanItsMaximumVertexCount) {
  DrawFixture f(16, 16);
  PointToQuadShader geometry(16, 16, 3);  // the fourth corner is dropped: one triangle
  f.countHits();
  f.state().geometryShader = &geometry;
  f.draw(Topology::PointList, {f.at(8, 8, 0.5f, 1, {4})});
  EXPECT_EQ(f.hits(5, 5), 1.0f);   // top-left half of the square
  EXPECT_EQ(f.hits(10, 10), 0.0f); // bottom-right half missing
}

TEST(PipelineGeometryShader, ManyPointsKeepTheirOrder) {
  // Enough points to be spread over the workers; overlapping squares drawn in
  // order, so each pixel shows the last point that covers it.
  DrawFixture f(64, 64);
  PointToQuadShader geometry(64, 64);
  auto pixel = inputShader(kAttribute2);
  f.state().geometryShader = &geometry;
  f.state().pixelShader = pixel.get();
  std::vector<TestVertex> points;
  for (int i = 0; i < 200; ++i) points.push_back(f.at(8 + (i % 48), 8 + (i / 4) % 48, 0.5f, 1, {4}));
  f.draw(Topology::PointList, points);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      int last = -1;
      for (int i = 0; i < 200; ++i) {
        const int cx = 8 + (i % 48), cy = 8 + (i / 4) % 48;
        if (x >= cx - 4 && x < cx + 4 && y >= cy - 4 && y < cy + 4) last = i;
      }
      if (last >= 0) {
        ASSERT_EQ(f.texel(x, y)[3], float(last)) << "pixel (" << x << ", " << y << ")";
      }
    }
  }
}

// A geometry shader that emits given pixel positions, with strip cuts, in one
// output topology.
class EmitPixelsShader final : public TestShader {
 public:
  struct Emit {
    double x, y;
    bool cutAfter;
  };
  EmitPixelsShader(gpu::GeometryOutputTopology topology, std::vector<Emit> emits, int width, int height)
      : TestShader(ShaderStage::Geometry), topology_(topology), emits_(std::move(emits)), width_(width), height_(height) {
    outputs_ = {{"SV_Position", -1, 4, BuiltIn::Position}};
  }
  int maxVertices() const override { return int(emits_.size()); }
  gpu::GeometryPrimitive inputPrimitive() const override { return gpu::GeometryPrimitive::Point; }
  gpu::GeometryOutputTopology outputTopology() const override { return topology_; }
  void runGeometry(const gpu::ShaderBindings&, const gpu::GeometryInput&, gpu::GeometrySink& sink) const override {
    for (const Emit& e : emits_) {
      const float position[4] = {float(e.x / width_ * 2 - 1), float(1 - e.y / height_ * 2), 0.5f, 1};
      const float outputs[gpu::kMaxIoLocations][4] = {};
      sink.emitVertex(position, outputs);
      if (e.cutAfter) sink.endPrimitive();
    }
  }

 private:
  gpu::GeometryOutputTopology topology_;
  std::vector<Emit> emits_;
  int width_, height_;
};

TEST(PipelineGeometryShader, OutputTopologiesAssembleTheirPrimitives) {
  struct Case {
    const char* name;
    gpu::GeometryOutputTopology topology;
    std::vector<EmitPixelsShader::Emit> emits;
    Pixels expected;
  } cases[] = {
      {"PointList", gpu::GeometryOutputTopology::PointList, {{2.5, 2.5, false}, {5.5, 1.5, false}}, {{2, 2}, {5, 1}}},
      // A strip cut after its second vertex: two separate lines, no line across the cut.
      {"LineStripWithCut", gpu::GeometryOutputTopology::LineStrip,
       {{0.5, 0.5, false}, {3.5, 0.5, true}, {0.5, 5.5, false}, {0.5, 2.5, false}},
       {{0, 0}, {1, 0}, {2, 0}, {0, 5}, {0, 4}, {0, 3}}},
      // Two strips of one triangle each; the vertices after a cut start afresh.
      // The second triangle's long edge is a top-left edge through pixel centres.
      {"TriangleStripWithCut", gpu::GeometryOutputTopology::TriangleStrip,
       {{0, 0, false}, {2, 0, false}, {0, 2, true}, {8, 8, false}, {6, 8, false}, {8, 6, true}},
       {{0, 0}, {6, 7}, {7, 6}, {7, 7}}},
  };
  for (const Case& c : cases) {
    DrawFixture f(10, 10);
    f.countHits();
    EmitPixelsShader geometry(c.topology, c.emits, 10, 10);
    f.state().geometryShader = &geometry;
    f.draw(Topology::PointList, {f.at(5, 5)});
    const Pixels lit = litPixels(f);
    EXPECT_EQ(lit, c.expected) << c.name << " lit: " << describe(lit);
  }
}

TEST(PipelineGeometryShader, MismatchedInputPrimitiveDrawsNothing) {
  DrawFixture f(16, 16);
  PointToQuadShader geometry(16, 16);  // takes points
  f.countHits();
  f.state().geometryShader = &geometry;
  f.draw(Topology::TriangleList, {f.at(0, 0, 0.5f, 1, {2}), f.at(16, 0, 0.5f, 1, {2}), f.at(0, 16, 0.5f, 1, {2})});
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) ASSERT_EQ(f.hits(x, y), 0.0f);
  }
}

}  // namespace
}  // namespace pipeline_test
