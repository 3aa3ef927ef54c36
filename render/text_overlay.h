// Text over the finished picture of each frame: the frame rate in the top-right
// corner and, on request, the log in the top-left corner, drawn with a bitmap
// font of 95 cells (codes 32 to 126) as one point per character.
#pragma once

#include <cstdint>

#include <d3d11.h>

#include "foundation/byte_string.h"
#include "foundation/vec2.h"

class TextOverlay {
 public:
  // F1 cycles the display mode; then the frame rate and, in mode 1, the log.
  // In mode 2 the log is trimmed only once it has grown past a few KiB.
  void draw();
  // Releases the font view; safe twice.
  void release();

  // Alpha blending on, the font bound as "t0", the "Text" pass applied.
  void begin();
  // The frame-rate figure, the log trimmed to 18 line breaks, and the log when showLog.
  void drawConsole(bool showLog);
  // One point per printable character from pen; a newline starts the next line down.
  void drawString(Vec2& pen, ByteString text);
  // Draws the points and restores opaque blending.
  void end();

  ID3D11ShaderResourceView* fontView = nullptr;
  Vec2 glyphSize{10, 20};
};

// 0: frame rate only, 1: frame rate and log, 2: nothing.
extern int32_t overlayMode;

extern TextOverlay textOverlay;
