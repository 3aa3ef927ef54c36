#include "render/text_overlay.h"

#include <d3dx11effect.h>
#include <dinput.h>

#include "app/app_window.h"
#include "foundation/log_stream.h"
#include "foundation/release.h"
#include "input/keyboard_device.h"
#include "render/effect_library.h"
#include "render/geometry_batch.h"

int32_t overlayMode = 0;
TextOverlay textOverlay;

namespace {

constexpr int32_t kMaxLogNewlines = 18;
constexpr float kCellWidth = 1.0f / 95.0f;  // one glyph's share of the font's width

// While nothing is drawn (mode 2) the log is left alone until its unread text
// passes this many bytes; it is then trimmed as a shown log is. What mode 1
// shows afterwards is the same (the newest 19 lines), and a device that fails
// every poll cannot make the log grow without bound.
constexpr int32_t kMaxHiddenLogBytes = 2048;

// Keeps the newest 19 lines: all the console can ever show.
void trimLog() {
  for (int32_t n = logStream.lineCount(); n > kMaxLogNewlines; --n) logStream.dropFirstLine();
}

}  // namespace

void TextOverlay::draw() {
  if (keyboardDevice.wasPressed(DIK_F1)) ++overlayMode;
  overlayMode = overlayMode % 3;
  begin();
  if (overlayMode == 0 || overlayMode == 1) drawConsole(overlayMode == 1);
  else if (logStream.unreadLength() > kMaxHiddenLogBytes) trimLog();
  end();
}

void TextOverlay::begin() {
  const float blendFactor[4] = {0, 0, 0, 0};
  appWindow.context->OMSetBlendState(effectLibrary.alphaBlend, blendFactor, 0xFFFFFFFF);
  ID3DX11Effect* effect = effectLibrary.current();
  if (effect == nullptr) return;
  effect->GetVariableByName("t0")->AsShaderResource()->SetResource(fontView);
  effect->GetTechniqueByName("Text")->GetPassByIndex(0)->Apply(0, appWindow.context);
}

void TextOverlay::drawConsole(bool showLog) {
  const float w = static_cast<float>(appWindow.width), h = static_cast<float>(appWindow.height);
  ByteString frameRate;
  frameRate.setNumber(static_cast<uint32_t>(appWindow.framesPerSecond), 4);
  Vec2 pen(w - 40, h - 20);
  drawString(pen, frameRate);

  trimLog();

  if (showLog && logStream.unreadLength() != 0) {
    ByteString log(logStream.unreadText(), logStream.unreadLength() + 1);
    Vec2 logPen(0, h - 20);
    drawString(logPen, log);
  }
}

void TextOverlay::drawString(Vec2& pen, ByteString text) {
  Vec2 lineStart = pen;
  for (int32_t i = 0; i < text.count(); ++i) {
    const signed char b = static_cast<signed char>(text[i]);
    if (b == '\n') {
      lineStart.y -= glyphSize.y;
      pen = lineStart;
    }
    if (b < 32) continue;  // control characters and bytes from 0x80 up draw nothing
    const float u0 = static_cast<float>(b - 32) * kCellWidth;
    geometryBatch.setTexCoord(0, Vec2(u0, u0 + kCellWidth));
    geometryBatch.addPoint(pen + Vec2(0, 0) * glyphSize);
    pen.x += glyphSize.x;
  }
}

void TextOverlay::end() {
  geometryBatch.flush(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
  const float blendFactor[4] = {0, 0, 0, 0};
  appWindow.context->OMSetBlendState(effectLibrary.opaqueBlend, blendFactor, 0xFFFFFFFF);
}

void TextOverlay::release() { releaseAndNull(fontView); }
