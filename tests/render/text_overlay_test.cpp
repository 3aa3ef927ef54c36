// The text overlay: display modes, the frame-rate digits, log trimming, the
// characters that draw nothing, and the real "Text" technique's pixels.
#include <gtest/gtest.h>

#include <dinput.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/log_stream.h"
#include "input/keyboard_device.h"
#include "render/effect_library.h"
#include "render/geometry_batch.h"
#include "render/text_overlay.h"
#include "render_environment.h"

namespace {

constexpr float kCell = 1.0f / 95.0f;

// The pending glyph points: pen position and first texture coordinate.
struct Glyph {
  float x, y, u0;
};

std::vector<Glyph> pendingGlyphs() {
  std::vector<Glyph> glyphs;
  for (const Vertex& v : geometryBatch.vertices) glyphs.push_back({v.position.x, v.position.y, v.texCoord0.x});
  return glyphs;
}

void pressF1(bool down) {
  std::copy(std::begin(keyboardDevice.keyState), std::end(keyboardDevice.keyState),
            std::begin(keyboardDevice.previousKeyState));
  keyboardDevice.keyState[DIK_F1] = down ? 0x80 : 0;
}

class TextOverlayTest : public testing::Test {
 protected:
  void SetUp() override {
    overlayMode = 0;
    pressF1(false);
    pressF1(false);
    resetPipeline();
  }
  void TearDown() override {
    geometryBatch.flush(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    overlayMode = 0;
  }
};

TEST_F(TextOverlayTest, F1CyclesTheModesOncePerPress) {
  std::vector<int> modes;
  const bool f1[] = {true, true, true, false, true, false, true, false};
  for (bool down : f1) {
    pressF1(down);
    textOverlay.draw();
    modes.push_back(overlayMode);
  }
  EXPECT_EQ(modes, (std::vector<int>{1, 1, 1, 1, 2, 2, 0, 0}));
}

struct FrameRateCase {
  const char* name;
  int32_t framesPerSecond;
  const char* digits;
};

class FrameRateDigits : public testing::TestWithParam<FrameRateCase> {};

TEST_P(FrameRateDigits, AreFourDigitsInTheTopRightCorner) {
  appWindow.framesPerSecond = GetParam().framesPerSecond;
  textOverlay.drawConsole(false);
  std::vector<Glyph> glyphs = pendingGlyphs();
  appWindow.framesPerSecond = 0;
  geometryBatch.flush(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
  ASSERT_EQ(glyphs.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(glyphs[i].x, 1240.0f + 10 * i);
    EXPECT_EQ(glyphs[i].y, 700.0f);
    EXPECT_FLOAT_EQ(glyphs[i].u0, float(GetParam().digits[i] - 32) * kCell) << "digit " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameRateDigits,
                         testing::Values(FrameRateCase{"TwoDigits", 60, "0060"}, FrameRateCase{"Zero", 0, "0000"},
                                         FrameRateCase{"FiveDigitsKeepTheLastFour", 12345, "2345"}),
                         [](const testing::TestParamInfo<FrameRateCase>& info) { return std::string(info.param.name); });

TEST_F(TextOverlayTest, CharactersBelowSpaceAndHighBytesDrawNothingAndKeepThePen) {
  Vec2 pen(0, 100);
  textOverlay.drawString(pen, ByteString("a\tb\rc\x80\xff" "d\ne"));
  std::vector<Glyph> glyphs = pendingGlyphs();
  ASSERT_EQ(glyphs.size(), 5u);
  const float xs[] = {0, 10, 20, 30, 0};
  const float ys[] = {100, 100, 100, 100, 80};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(glyphs[i].x, xs[i]) << i;
    EXPECT_EQ(glyphs[i].y, ys[i]) << i;
  }
  EXPECT_FLOAT_EQ(glyphs[4].u0, float('e' - 32) * kCell);
  EXPECT_EQ(pen.x, 10.0f);
  EXPECT_EQ(pen.y, 80.0f);
}

TEST_F(TextOverlayTest, TrimsTheLogToTheNewestNineteenLines) {
  // Drop whatever earlier tests logged, then write 25 messages.
  while (logStream.unreadLength() > 0) logStream.dropFirstLine();
  for (int i = 1; i <= 25; ++i) logStream << std::endl << "message " << i;
  textOverlay.drawConsole(true);
  std::string unread(logStream.unreadText(), size_t(logStream.unreadLength() + 1));
  EXPECT_EQ(logStream.lineCount(), 18);
  EXPECT_EQ(unread.rfind("message 7\n", 0), 0u) << unread;
  std::vector<Glyph> glyphs = pendingGlyphs();
  float lowest = 1e9f;
  for (size_t i = 4; i < glyphs.size(); ++i) lowest = std::min(lowest, glyphs[i].y);
  EXPECT_EQ(lowest, 700.0f - 18 * 20);  // 19 lines from the top row down
}

TEST_F(TextOverlayTest, ModeTwoLeavesTheLogAloneButStillFlushes) {
  for (int i = 0; i < 30; ++i) logStream << std::endl << "line";
  const int lines = logStream.lineCount();
  overlayMode = 2;
  geometryBatch.addPoint(Vec2(1, 1));  // would be drawn by the flush in end()
  textOverlay.draw();
  EXPECT_EQ(overlayMode, 2);
  EXPECT_EQ(logStream.lineCount(), lines);
  EXPECT_EQ(geometryBatch.vertices.count(), 0);
}

// A keyboard without a device fails every poll and logs a line each frame. In
// every mode the log's storage stays a few KiB, and mode 1 then shows the
// newest 19 lines, as if the log had been trimmed every frame.
TEST_F(TextOverlayTest, AFailingDeviceKeepsTheLogSmallInEveryMode) {
  ASSERT_EQ(keyboardDevice.device, nullptr);
  const std::string failed = "DIKeyboard - GetData failed";
  std::string newest = failed;
  for (int i = 0; i < 18; ++i) newest += "\n" + failed;
  for (int32_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    while (logStream.unreadLength() > 0) logStream.dropFirstLine();
    overlayMode = mode;
    for (int frame = 0; frame < 20000; ++frame) {
      keyboardDevice.poll();
      textOverlay.draw();
    }
    EXPECT_EQ(overlayMode, mode);
    EXPECT_LE(logStream.buffer().storageSize(), size_t(16 * 1024));
    overlayMode = 1;
    textOverlay.draw();
    EXPECT_EQ(std::string(logStream.unreadText(), size_t(logStream.unreadLength() + 1)), newest);
  }
}

// The real "Text" technique on the software GPU: "0060" at (W - 40, H - 20)
// puts ink in each of the four 10 x 20 cells of the top-right corner only.
TEST_F(TextOverlayTest, FrameRateInkFallsInTheTopRightCells) {
  ASSERT_NE(textOverlay.fontView, nullptr) << "Media/font.dds must load";
  TestTarget target(1280, 720, DXGI_FORMAT_R8G8B8A8_UNORM);
  const float black[4] = {0, 0, 0, 1};
  appWindow.context->ClearRenderTargetView(target.rtv, black);
  target.bindAsTarget();
  appWindow.framesPerSecond = 60;
  textOverlay.begin();
  textOverlay.drawConsole(false);
  textOverlay.end();
  appWindow.framesPerSecond = 0;

  int inkInCell[4] = {0, 0, 0, 0}, inkElsewhere = 0;
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x) {
      float c[4];
      target.texel(x, y, c);
      if (c[0] < 0.25f) continue;
      if (y < 20 && x >= 1240) ++inkInCell[(x - 1240) / 10];
      else ++inkElsewhere;
    }
  for (int i = 0; i < 4; ++i) EXPECT_GT(inkInCell[i], 5) << "cell " << i;
  EXPECT_EQ(inkElsewhere, 0);
}

}  // namespace
