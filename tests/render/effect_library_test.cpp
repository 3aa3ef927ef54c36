// The effect library through the real compiled effect on the software GPU.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/log_stream.h"
#include "render/effect_library.h"
#include "render/geometry_batch.h"
#include "render_environment.h"

namespace {

// Draws with whatever target, shaders and states are bound at the time, so a test binds its target
// and applies a technique first.
void drawFullScreen() {
  geometryBatch.drawStored(int32_t(geometryBatch.fullScreenTriangle), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
}

// SetResource only records the view in the effect variable; the next applyTechnique puts it on the
// pipeline. To affect a draw, call this before the apply.
void bindT0(ID3D11ShaderResourceView* view) {
  effectLibrary.current()->GetVariableByName("t0")->AsShaderResource()->SetResource(view);
}

TEST(EffectLibrary, LoadNamesTheEffectLogsItAndCreatesTheStates) {
  std::string log(logStream.unreadText(), size_t(logStream.unreadLength() + 1));
  EXPECT_NE(log.find("\neffect : Effect"), std::string::npos) << log;
  EXPECT_TRUE(effectLibrary.effectIndexByName.contains(ByteString("Effect")));
  EXPECT_EQ(effectLibrary.effectIndexByName[ByteString("Effect")], 0);
  EXPECT_EQ(effectLibrary.currentEffect, 0);
  EXPECT_NE(effectLibrary.alphaBlend, nullptr);
  EXPECT_NE(effectLibrary.opaqueBlend, nullptr);
  EXPECT_NE(effectLibrary.depthDisabled, nullptr);
  EXPECT_NE(effectLibrary.cullNone, nullptr);
}

// In Effects11 a lookup by an unknown name, or as the wrong kind, returns an invalid object rather
// than null, so the chained calls still reach IsValid and a missing name fails its own check.
TEST(EffectLibrary, EveryNameTheProgramUsesExistsWithItsKind) {
  ID3DX11Effect* effect = effectLibrary.current();
  for (const char* technique : {"Texture", "TextureD", "TextureL", "Color", "Text"})
    EXPECT_TRUE(effect->GetTechniqueByName(technique)->GetPassByIndex(0)->IsValid()) << technique;
  EXPECT_TRUE(effect->GetVariableByName("t0")->AsShaderResource()->IsValid());
  EXPECT_TRUE(effect->GetVariableByName("screendim")->AsVector()->IsValid());
  for (const char* matrix : {"World", "View", "Projection", "WorldView", "ViewProj", "WorldViewProjection"})
    EXPECT_TRUE(effect->GetVariableByName(matrix)->AsMatrix()->IsValid()) << matrix;
  float screen[4] = {};
  effect->GetVariableByName("screendim")->AsVector()->GetFloatVector(screen);
  EXPECT_EQ(std::vector<float>(screen, screen + 4), std::vector<float>({1280, 720, 0, 0}));
}

// Index 0 is current before both calls: an unknown name must leave it there, and the known name
// must resolve to that same index.
TEST(EffectLibrary, SelectingAnUnknownEffectKeepsTheCurrentOne) {
  effectLibrary.selectEffect(ByteString("Nothing"));
  EXPECT_EQ(effectLibrary.currentEffect, 0);
  effectLibrary.selectEffect(ByteString("Effect"));
  EXPECT_EQ(effectLibrary.currentEffect, 0);
}

TEST(EffectLibrary, MissingEffectFileFailsAndCreatesNoState) {
  auto previous = std::filesystem::current_path();
  auto empty = std::filesystem::temp_directory_path() / ("quendle-noeffect-" + std::to_string(getpid()));
  std::filesystem::create_directories(empty);
  // The effect's path is relative, so an empty working directory is enough to make the file
  // missing.
  std::filesystem::current_path(empty);
  EffectLibrary library;
  EXPECT_FALSE(library.load());
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(empty);
  EXPECT_EQ(library.effects.count(), 0);
  EXPECT_EQ(library.alphaBlend, nullptr);
  EXPECT_EQ(library.cullNone, nullptr);
  // release has to cope with a library whose load failed, and with a second call.
  library.release();
  library.release();
}

TEST(EffectLibrary, AnUnknownTechniqueDrawsNothing) {
  TestTarget target(8, 8, DXGI_FORMAT_R32G32B32A32_FLOAT);
  // These values are exact in binary, so the texel read back can be compared for equality.
  const float marker[4] = {0.25f, 0.5f, 0.75f, 1};
  appWindow.context->ClearRenderTargetView(target.rtv, marker);
  resetPipeline();
  // With shaders from an earlier technique still bound, the triangle could paint over the marker
  // even though the unknown technique applied nothing.
  appWindow.context->VSSetShader(nullptr, nullptr, 0);
  appWindow.context->PSSetShader(nullptr, nullptr, 0);
  target.bindAsTarget();
  effectLibrary.applyTechnique("NoSuchTechnique");
  drawFullScreen();
  float c[4];
  target.texel(3, 3, c);
  EXPECT_EQ(std::vector<float>(c, c + 4), std::vector<float>(marker, marker + 4));
}

// One filter step on the pixel-shader path equals the plain filter: 0.9998 x the
// average of texels (x-1, y-1), (x, y-1), (x-1, y), (x, y), wrapping at the edges.
TEST(EffectLibrary, OneFilterPassEqualsTheReferenceFilter) {
  const int n = 512;
  std::vector<float> source(size_t(n) * n * 4);
  // A fixed seed gives the same texels on every run. The state wraps modulo 2^32, and its top 24
  // bits divided by 2^24 give a float in [0, 1) without rounding, since 24 bits fit the
  // significand; the largest is 16777215 / 16777216.
  uint32_t state = 12345;
  for (float& v : source) {
    state = state * 1664525u + 1013904223u;
    v = float(state >> 8) / float(1 << 24);
  }
  TestTarget input(n, n, DXGI_FORMAT_R32G32B32A32_FLOAT, source.data(), n * 16);
  TestTarget output(n, n, DXGI_FORMAT_R32G32B32A32_FLOAT);
  resetPipeline();
  output.bindAsTarget();
  bindT0(input.srv);
  effectLibrary.applyTechnique("TextureD");
  drawFullScreen();
  // The effect outlives this test, so its t0 variable is cleared before input is destroyed.
  bindT0(nullptr);

  // Only the largest error is kept, which leaves one check instead of 512 x 512 x 4 = 1048576.
  double worst = 0;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      float got[4];
      output.texel(x, y, got);
      // Adding n - 1 rather than subtracting 1 keeps the operand of % from going negative: x = 0
      // gives 511 % 512 = 511.
      int xm = (x + n - 1) % n, ym = (y + n - 1) % n;
      for (int c = 0; c < 4; ++c) {
        auto at = [&](int tx, int ty) { return source[(size_t(ty) * n + tx) * 4 + c]; };
        float expected = 0.9998f * 0.25f * (at(xm, ym) + at(x, ym) + at(xm, y) + at(x, y));
        worst = std::max(worst, double(std::fabs(got[c] - expected)));
      }
    }
  EXPECT_LT(worst, 1e-6);
}

// The marker's matrices: the window spans (-12.8, -7.2)-(12.8, 7.2) at 50 pixels
// per unit, so world (0, 0) is the centre pixel and (0, 1) is 50 pixels above it.
TEST(EffectLibrary, OrthoMatricesPutTheMarkerAtTheWindowCentre) {
  TestTarget target(1280, 720, DXGI_FORMAT_R8G8B8A8_UNORM);
  const float white[4] = {1, 1, 1, 1};
  appWindow.context->ClearRenderTargetView(target.rtv, white);
  resetPipeline();
  target.bindAsTarget();
  effectLibrary.setOrthoMatrices(OrthoRect{Vec2(-12.8f, -7.2f), Vec2(12.8f, 7.2f)});
  effectLibrary.applyTechnique("Color");
  // The first texture coordinates carry the marker's colour here, (1, 0, 0) for red. The batch is
  // shared, so they go back to zero after the flush.
  geometryBatch.currentTexCoord0 = Vec4(1, 0, 0, 0);
  geometryBatch.addPoint(Vec2(0, 1));
  geometryBatch.addPoint(Vec2(0, 0));
  geometryBatch.addPoint(Vec2(1, 0));
  geometryBatch.flush(D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP);
  geometryBatch.currentTexCoord0 = Vec4(0, 0, 0, 0);

  // Exact comparison works because 8-bit unorm 255 decodes to 1 and 0 to 0. The white background
  // fails on green and blue.
  auto isRed = [&](int x, int y) {
    float c[4];
    target.texel(x, y, c);
    return c[0] == 1.0f && c[1] == 0.0f && c[2] == 0.0f;
  };
  int red = 0;
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x) red += isRed(x, y);
  // Two strokes of 50 pixels make about 100; the range leaves room for the shared corner and for
  // end pixels that the line rule may drop or add.
  EXPECT_GE(red, 95);
  EXPECT_LE(red, 102);
  // The vertical stroke from (640, 310) to (640, 360), the horizontal one to (690, 360).
  for (int y = 312; y < 358; ++y) EXPECT_TRUE(isRed(639, y) || isRed(640, y)) << "row " << y;
  // The range stops two pixels short of each end. The stroke runs along the border between rows
  // 359 and 360, so either row may be lit.
  for (int x = 642; x < 688; ++x) EXPECT_TRUE(isRed(x, 359) || isRed(x, 360)) << "column " << x;
  EXPECT_FALSE(isRed(100, 100));
}

// The bounds of the marker's red pixels.
struct Box {
  // An empty box starts inverted, so the first red pixel replaces all four bounds; x1 still at -1
  // means that no red pixel was found.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool operator==(const Box& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

Box markerBox(const TestTarget& target) {
  Box box;
  for (int y = 0; y < target.height; ++y)
    for (int x = 0; x < target.width; ++x) {
      float c[4];
      target.texel(x, y, c);
      if (c[0] != 1.0f || c[1] != 0.0f) continue;
      box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
      box.x1 = std::max(box.x1, x), box.y1 = std::max(box.y1, y);
    }
  return box;
}

// Each step sets the matrices for a view, applies other techniques (which
// bind their own copies of the same constant buffer) and the marker's
// technique some times over, then draws the marker: it must sit where that
// view put it the first time, however many applies found nothing changed
// since the buffer was last brought up to date.
TEST(EffectLibrary, EveryApplyUploadsTheMatricesAsTheyAreThen) {
  // Both views span 25.6 x 14.4 units, so the scale stays at 50 pixels per unit and only the
  // position moves: world (0, 0) lands at pixel (640, 360) in the first and at (6.4 x 50, 10.8 x
  // 50) = (320, 540) in the second.
  const OrthoRect views[] = {{Vec2(-12.8f, -7.2f), Vec2(12.8f, 7.2f)}, {Vec2(-6.4f, -3.6f), Vec2(19.2f, 10.8f)}};
  struct Step {
    int view;
    int otherApplies, applies;
  } steps[] = {{0, 0, 1}, {0, 0, 3}, {1, 0, 1}, {1, 1, 2}, {0, 2, 1}, {1, 0, 4}, {0, 1, 1}};
  TestTarget target(1280, 720, DXGI_FORMAT_R8G8B8A8_UNORM);
  Box first[2];
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "view " << step.view << ", " << step.applies << " applies");
    const float white[4] = {1, 1, 1, 1};
    appWindow.context->ClearRenderTargetView(target.rtv, white);
    resetPipeline();
    target.bindAsTarget();
    effectLibrary.setOrthoMatrices(views[step.view]);
    // Even turns apply TextureD and odd ones TextureL, so a step with one other apply uses only
    // TextureD and a step with two uses both.
    for (int i = 0; i < step.otherApplies; ++i) effectLibrary.applyTechnique(i % 2 ? "TextureL" : "TextureD");
    for (int i = 0; i < step.applies; ++i) effectLibrary.applyTechnique("Color");
    geometryBatch.currentTexCoord0 = Vec4(1, 0, 0, 0);
    geometryBatch.addPoint(Vec2(0, 1));
    geometryBatch.addPoint(Vec2(0, 0));
    geometryBatch.addPoint(Vec2(1, 0));
    geometryBatch.flush(D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP);
    geometryBatch.currentTexCoord0 = Vec4(0, 0, 0, 0);
    const Box box = markerBox(target);
    ASSERT_GE(box.x1, 0) << "no marker drawn";
    // The first step of each view supplies the reference box and passes trivially; the later steps
    // of that view are the real comparison.
    if (first[step.view].x1 < 0) first[step.view] = box;
    EXPECT_TRUE(box == first[step.view]) << "the marker is at " << box.x0 << ", " << box.y0;
  }
  // Without this check, matrices that stayed at the first view's values would pass every step
  // above.
  EXPECT_FALSE(first[0] == first[1]) << "both views put the marker in one place";
}

}  // namespace
