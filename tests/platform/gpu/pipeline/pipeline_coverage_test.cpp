// Which pixels a triangle covers: the full-screen triangle, the top-left fill
// rule, shared edges, culling and strip winding, viewport, scissor and clipping.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gpu/pipeline/rasterizer.h"
#include "pipeline_test_support.h"

namespace pipeline_test {
namespace {

// The full-screen triangle of the geometry batch: (-1,-1), (-1,3), (3,-1) in
// clip space with texCoords (0,1), (0,-1), (2,1), drawn as a one-triangle strip.
std::vector<TestVertex> fullScreenTriangle() {
  std::vector<TestVertex> v(3);
  const float positions[3][2] = {{-1, -1}, {-1, 3}, {3, -1}};
  const float texCoords[3][2] = {{0, 1}, {0, -1}, {2, 1}};
  for (int i = 0; i < 3; ++i) {
    v[i] = TestVertex{{positions[i][0], positions[i][1], 0.5f, 1}, {texCoords[i][0], texCoords[i][1], 0, 0}, {}};
  }
  return v;
}

TEST(PipelineCoverage, FullScreenTriangleCoversEveryPixelOnceWithExactTexCoords) {
  DrawFixture f(512, 512);
  // Alpha counts the hits; red and green carry the texCoord of the (only) hit.
  auto shader = std::make_unique<LambdaPixelShader>(std::vector<int>{kAttribute1}, [](PixelBatch& b) {
    for (int l = 0; l < kBatchLanes; ++l) {
      b.outputs[0][0][l] = b.inputs[kAttribute1][0][l];
      b.outputs[0][1][l] = b.inputs[kAttribute1][1][l];
      b.outputs[0][2][l] = 0;
      b.outputs[0][3][l] = 1;
    }
  });
  f.state().pixelShader = shader.get();
  gpu::RenderTargetBlend& blend = f.state().blend.targets[0];
  blend.enable = true;
  blend.src = blend.dest = blend.srcAlpha = blend.destAlpha = gpu::BlendFactor::One;
  f.draw(Topology::TriangleStrip, fullScreenTriangle());

  int wrong = 0;
  for (int y = 0; y < 512; ++y) {
    for (int x = 0; x < 512; ++x) {
      const float* t = f.texel(x, y);
      const bool ok = t[3] == 1.0f && t[0] == (x + 0.5f) / 512 && t[1] == (y + 0.5f) / 512;
      if (!ok && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): hits " << t[3] << ", texCoord (" << t[0]
                      << ", " << t[1] << ")";
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// A rectangle with edges through pixel centres: left and top edges are drawn,
// right and bottom ones are not, so it covers exactly [x0, x1) x [y0, y1).
struct RectCase {
  const char* name;
  double x0, y0, x1, y1;  // corners in pixels
  int px0, py0, px1, py1;  // expected covered pixels, exclusive ends
};

void PrintTo(const RectCase& c, std::ostream* os) { *os << c.name; }

class PipelineFillRule : public testing::TestWithParam<RectCase> {};

TEST_P(PipelineFillRule, CoversExactlyTheExpectedPixels) {
  const RectCase& c = GetParam();
  DrawFixture f(16, 16);
  f.countHits();
  // Both windings, so the rule does not depend on the order of the vertices.
  f.draw(Topology::TriangleList, {f.at(c.x0, c.y0), f.at(c.x1, c.y0), f.at(c.x1, c.y1),
                                  f.at(c.x0, c.y0), f.at(c.x0, c.y1), f.at(c.x1, c.y1)});
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool inside = x >= c.px0 && x < c.px1 && y >= c.py0 && y < c.py1;
      EXPECT_EQ(f.hits(x, y), inside ? 1.0f : 0.0f) << "pixel (" << x << ", " << y << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rects, PipelineFillRule,
    testing::Values(RectCase{"EdgesOnPixelCentres", 2.5, 2.5, 6.5, 6.5, 2, 2, 6, 6},
                    RectCase{"EdgesOnPixelBorders", 2, 3, 7, 9, 2, 3, 7, 9},
                    RectCase{"SubPixelEdges", 2.3, 2.7, 6.6, 6.4, 2, 3, 7, 6},
                    RectCase{"ThinnerThanAPixelMissingCentres", 3.6, 1, 4.4, 9, 4, 1, 4, 9},
                    RectCase{"OnePixelWideOnCentres", 3.5, 1.5, 4.5, 2.5, 3, 1, 4, 2}),
    [](const testing::TestParamInfo<RectCase>& info) { return std::string(info.param.name); });

// A fan of triangles around a pixel centre, its spokes through pixel centres
// (horizontal, vertical and diagonal): every inner pixel is drawn exactly once.
TEST(PipelineCoverage, TrianglesSharingEdgesLeaveNoGapAndNoOverlap) {
  DrawFixture f(64, 64);
  f.countHits();
  const double cx = 32.5, cy = 32.5;
  const double rim[][2] = {{61.3, 32.5}, {61.2, 61.4}, {32.5, 61.1}, {3.9, 60.7}, {3.3, 32.5},
                           {4.1, 4.6},   {32.5, 3.2},  {55.7, 9.1}};
  const int n = sizeof rim / sizeof rim[0];
  std::vector<TestVertex> vertices;
  for (int i = 0; i < n; ++i) {
    const double* a = rim[i];
    const double* b = rim[(i + 1) % n];
    vertices.push_back(f.at(cx, cy));
    vertices.push_back(f.at(a[0], a[1]));
    vertices.push_back(f.at(b[0], b[1]));
  }
  f.draw(Topology::TriangleList, vertices);

  // Reference: pixel centres at least 0.01 px inside every outer edge must be
  // hit once; nothing may be hit twice.
  int inner = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      bool strictlyInside = true;
      for (int i = 0; i < n; ++i) {
        const double* a = rim[i];
        const double* b = rim[(i + 1) % n];
        const double ex = b[0] - a[0], ey = b[1] - a[1];
        const double side = (ex * (py - a[1]) - ey * (px - a[0])) / std::hypot(ex, ey);
        if (side < 0.01) strictlyInside = false;  // the rim runs clockwise on screen
      }
      const float hits = f.hits(x, y);
      EXPECT_LE(hits, 1.0f) << "pixel (" << x << ", " << y << ") drawn twice";
      if (strictlyInside) {
        ++inner;
        EXPECT_EQ(hits, 1.0f) << "gap at pixel (" << x << ", " << y << ")";
      }
    }
  }
  EXPECT_GT(inner, 2000);
}

TEST(PipelineCoverage, TwoTrianglesOfASquareCoverItExactlyOnce) {
  DrawFixture f(40, 40);
  f.countHits();
  f.draw(Topology::TriangleStrip, {f.at(0, 0), f.at(40, 0), f.at(0, 40), f.at(40, 40)});
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) ASSERT_EQ(f.hits(x, y), 1.0f) << "pixel (" << x << ", " << y << ")";
  }
}

struct CullCase {
  const char* name;
  bool clockwise;  // on screen
  gpu::CullMode cull;
  bool frontCounterClockwise;
  bool drawn;
  bool frontFacing;
};

void PrintTo(const CullCase& c, std::ostream* os) { *os << c.name; }

class PipelineCulling : public testing::TestWithParam<CullCase> {};

TEST_P(PipelineCulling, CullsByWindingAndReportsFacing) {
  const CullCase& c = GetParam();
  DrawFixture f(16, 16);
  auto shader = std::make_unique<LambdaPixelShader>(std::vector<int>{}, [](PixelBatch& b) {
    for (int l = 0; l < kBatchLanes; ++l) {
      b.outputs[0][0][l] = 1;
      b.outputs[0][1][l] = b.frontFacing[l] ? 1.0f : 0.0f;
      b.outputs[0][2][l] = b.outputs[0][3][l] = 0;
    }
  });
  f.state().pixelShader = shader.get();
  f.state().raster.cull = c.cull;
  f.state().raster.frontCounterClockwise = c.frontCounterClockwise;
  // Clockwise on screen: top-left, top-right, bottom-left.
  const TestVertex a = f.at(1, 1), b = f.at(15, 1), d = f.at(1, 15);
  f.draw(Topology::TriangleList, c.clockwise ? std::vector<TestVertex>{a, b, d} : std::vector<TestVertex>{a, d, b});
  const float* t = f.texel(3, 3);
  EXPECT_EQ(t[0], c.drawn ? 1.0f : 0.0f);
  if (c.drawn) {
    EXPECT_EQ(t[1], c.frontFacing ? 1.0f : 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windings, PipelineCulling,
    testing::Values(CullCase{"ClockwiseCullBack", true, gpu::CullMode::Back, false, true, true},
                    CullCase{"CounterClockwiseCullBack", false, gpu::CullMode::Back, false, false, false},
                    CullCase{"ClockwiseCullFront", true, gpu::CullMode::Front, false, false, true},
                    CullCase{"CounterClockwiseCullFront", false, gpu::CullMode::Front, false, true, false},
                    CullCase{"CounterClockwiseCullNone", false, gpu::CullMode::None, false, true, false},
                    CullCase{"CounterClockwiseFrontCullBack", false, gpu::CullMode::Back, true, true, true},
                    CullCase{"ClockwiseWithCounterClockwiseFront", true, gpu::CullMode::Back, true, false, false}),
    [](const testing::TestParamInfo<CullCase>& info) { return std::string(info.param.name); });

// Strip triangles alternate their vertex order; with back-face culling a
// consistently wound strip must keep all of its triangles.
TEST(PipelineCoverage, TriangleStripKeepsItsWindingWithCulling) {
  DrawFixture f(32, 8);
  f.countHits();
  f.state().raster.cull = gpu::CullMode::Back;
  // Zig-zag: bottom, top, bottom, top, ...: the first triangle is clockwise.
  std::vector<TestVertex> strip;
  for (int i = 0; i < 5; ++i) {
    strip.push_back(f.at(i * 8, 8));
    strip.push_back(f.at(i * 8, 0));
  }
  f.draw(Topology::TriangleStrip, strip);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 32; ++x) ASSERT_EQ(f.hits(x, y), 1.0f) << "pixel (" << x << ", " << y << ")";
  }
}

TEST(PipelineCoverage, ViewportOffsetAndScissorLimitTheFullScreenTriangle) {
  struct Case {
    gpu::Viewport viewport;
    bool scissor;
    int rect[4];     // scissor: left, top, right, bottom
    int expect[4];   // covered pixels: x0, y0, x1, y1
  } cases[] = {
      {{16, 8, 32, 24, 0, 1}, false, {}, {16, 8, 48, 32}},
      {{0, 0, 64, 64, 0, 1}, true, {5, 7, 21, 30}, {5, 7, 21, 30}},
      {{10, 10, 40, 40, 0, 1}, true, {0, 20, 64, 64}, {10, 20, 50, 50}},
      {{-20, -20, 200, 200, 0, 1}, false, {}, {0, 0, 64, 64}},  // clipped to the target
  };
  for (const Case& c : cases) {
    DrawFixture f(64, 64);
    f.countHits();
    f.state().viewport = c.viewport;
    f.state().raster.scissorEnable = c.scissor;
    std::copy(c.rect, c.rect + 4, f.state().raster.scissor);
    f.draw(Topology::TriangleStrip, fullScreenTriangle());
    int wrong = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const bool inside = x >= c.expect[0] && x < c.expect[2] && y >= c.expect[1] && y < c.expect[3];
        wrong += f.hits(x, y) != (inside ? 1.0f : 0.0f);
      }
    }
    EXPECT_EQ(wrong, 0) << "viewport at (" << c.viewport.x << ", " << c.viewport.y << ")";
  }
}

// A scissored draw shades the pixels it keeps exactly as the unscissored draw
// does, whichever way its tiles are taken: wholly covered tiles in one go,
// blocks cut by the scissor pixel by pixel into partial batches, whole blocks
// of a block-aligned rect.  Perspective-correct varyings, depth, 1/w and
// discarded lanes show any lane put at the wrong pixel.
struct ScissorCase {
  const char* name;
  int rect[4];
};
void PrintTo(const ScissorCase& c, std::ostream* os) { *os << c.name; }

class PipelineTilePaths : public testing::TestWithParam<ScissorCase> {};

// Two tiles and a part across, six and a part down: every lane offset a tile
// holds, and tile edges inside the scissor rects.
constexpr int kTileW = gpu::pipeline::kTileWidth, kTileH = gpu::pipeline::kTileHeight;

TEST_P(PipelineTilePaths, PartialTilesShadeAsWholeOnes) {
  const int width = 2 * kTileW + 24, height = 6 * kTileH + 6;
  auto shader = std::make_unique<LambdaPixelShader>(std::vector<int>{kAttribute1}, [](PixelBatch& b) {
    for (int l = 0; l < kBatchLanes; ++l) {
      b.outputs[0][0][l] = b.inputs[kAttribute1][0][l];
      b.outputs[0][1][l] = b.inputs[kAttribute1][1][l];
      b.outputs[0][2][l] = b.fragCoord[2][l];
      b.outputs[0][3][l] = b.fragCoord[3][l];
      b.discarded[l] = (int(b.fragCoord[0][l]) + 3 * int(b.fragCoord[1][l])) % 7 == 0;
    }
  });
  const float sentinel[4] = {-1, -2, -3, -4};
  auto render = [&](const int* scissor) {
    auto f = std::make_unique<DrawFixture>(width, height);
    gpu::clearRenderTarget(f->target(), 0, sentinel);
    f->state().pixelShader = shader.get();
    if (scissor != nullptr) {
      f->state().raster.scissorEnable = true;
      std::copy(scissor, scissor + 4, f->state().raster.scissor);
    }
    f->draw(Topology::TriangleStrip, {f->at(0, 0, 0.2f, 1, {0, 0}), f->at(width, 0, 0.4f, 2, {1, 0}),
                                      f->at(0, height, 0.6f, 0.5f, {0, 1}), f->at(width, height, 0.8f, 4, {1, 1})});
    return f;
  };
  const auto whole = render(nullptr);
  const ScissorCase& c = GetParam();
  const auto cut = render(c.rect);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool inside = x >= c.rect[0] && x < c.rect[2] && y >= c.rect[1] && y < c.rect[3];
      const float* want = inside ? whole->texel(x, y) : sentinel;
      EXPECT_EQ(std::memcmp(cut->texel(x, y), want, 16), 0) << "(" << x << ", " << y << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rects, PipelineTilePaths,
                         testing::Values(ScissorCase{"Unaligned", {3, 5, 61, 43}},
                                         ScissorCase{"AcrossTiles", {kTileW - 5, 3, 2 * kTileW + 19, 5 * kTileH + 2}},
                                         ScissorCase{"BlockAligned", {8, 8, 56, 40}},
                                         ScissorCase{"OneTile", {kTileW, kTileH, 2 * kTileW, 2 * kTileH}},
                                         ScissorCase{"OneColumn", {kTileW - 1, 0, kTileW, 6 * kTileH + 6}},
                                         ScissorCase{"LastColumnOfATile", {kTileW - 2, 0, kTileW + 2, 6 * kTileH + 6}},
                                         ScissorCase{"OneQuadRow", {0, 17, 2 * kTileW + 24, 19}}),
                         [](const testing::TestParamInfo<ScissorCase>& info) { return std::string(info.param.name); });

TEST(PipelineCoverage, RendersIntoTheBoundMipLevel) {
  Image image(TexelFormat::RGBA32Float, 32, 32, 3);
  DrawFixture f(8, 8);
  f.countHits();
  f.state().renderTargets[0] = gpu::TargetBinding{&image, 2};
  f.draw(Topology::TriangleStrip, fullScreenTriangle());
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const float* t = reinterpret_cast<const float*>(image.data(2) + y * image.rowPitch(2)) + x * 4;
      ASSERT_EQ(t[0], 1.0f);
    }
  }
  EXPECT_EQ(reinterpret_cast<const float*>(image.data(0))[0], 0.0f);
  EXPECT_EQ(reinterpret_cast<const float*>(image.data(1))[0], 0.0f);
}

// Depth clipping cuts where z > w: a quad whose depth runs from 0.5 at the left
// to 1.5 at the right keeps only its left half, unless depth clipping is off.
TEST(PipelineCoverage, FarPlaneClipsUnlessDepthClipIsOff) {
  for (bool depthClip : {true, false}) {
    DrawFixture f(64, 16);
    f.countHits();
    f.state().raster.depthClip = depthClip;
    f.draw(Topology::TriangleStrip, {f.at(0, 0, 0.5f), f.at(64, 0, 1.5f), f.at(0, 16, 0.5f), f.at(64, 16, 1.5f)});
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 64; ++x) {
        if (x == 31 || x == 32) continue;  // the cut runs between them
        const bool expected = !depthClip || x < 32;
        ASSERT_EQ(f.hits(x, y), expected ? 1.0f : 0.0f)
            << "depthClip " << depthClip << ", pixel (" << x << ", " << y << ")";
      }
    }
  }
}

// A triangle reaching behind the eye (w < 0) is clipped at w > 0: its visible
// part spreads upwards over the whole viewport.  Projected without clipping,
// the vertex behind the eye would land below the screen and nothing would show.
TEST(PipelineCoverage, TriangleCrossingBehindTheEyeIsClippedAtWZero) {
  DrawFixture f(32, 32);
  f.countHits();
  std::vector<TestVertex> v(3);
  v[0] = TestVertex{{-1, -1, 0, 1}, {}, {}};
  v[1] = TestVertex{{1, -1, 0, 1}, {}, {}};
  v[2] = TestVertex{{0, 3, 0, -1}, {}, {}};
  f.draw(Topology::TriangleList, v);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) ASSERT_EQ(f.hits(x, y), 1.0f) << "pixel (" << x << ", " << y << ")";
  }
}

// A huge triangle far beyond the guard band is cut geometrically and still
// covers the viewport exactly once.
TEST(PipelineCoverage, EnormousTriangleIsClippedToTheGuardBand) {
  DrawFixture f(32, 32);
  f.countHits();
  std::vector<TestVertex> v(3);
  v[0] = TestVertex{{-1e6f, -1e6f, 0.5f, 1}, {}, {}};
  v[1] = TestVertex{{-1e6f, 3e6f, 0.5f, 1}, {}, {}};
  v[2] = TestVertex{{3e6f, -1e6f, 0.5f, 1}, {}, {}};
  f.draw(Topology::TriangleList, v);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) ASSERT_EQ(f.hits(x, y), 1.0f) << "pixel (" << x << ", " << y << ")";
  }
}

TEST(PipelineCoverage, PrimitivesWithNonFiniteVerticesAreDropped) {
  DrawFixture f(16, 16);
  f.countHits();
  const float nan = std::nanf(""), inf = INFINITY;
  std::vector<TestVertex> v = {f.at(0, 0), f.at(16, 0), f.at(0, 16),   // dropped: NaN x
                               f.at(0, 0), f.at(16, 0), f.at(0, 16),   // dropped: infinite w
                               f.at(16, 16), f.at(16, 0), f.at(0, 16)};  // drawn
  v[0].position[0] = nan;
  v[4].position[3] = inf;
  f.draw(Topology::TriangleList, v);
  EXPECT_EQ(f.hits(2, 2), 0.0f);
  EXPECT_EQ(f.hits(14, 14), 1.0f);
}

}  // namespace
}  // namespace pipeline_test
