#include "grid_image.h"

#include <cmath>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace media {
namespace {

struct Colour {
  uint8_t r, g, b;
};

// Major lines cycle through these, so each line can be followed by eye as it drifts.
constexpr Colour kLinePalette[] = {{255, 64, 64},  {255, 160, 32}, {255, 236, 64}, {64, 255, 96},
                                   {64, 224, 255}, {80, 120, 255}, {200, 80, 255}, {255, 80, 200}};
constexpr Colour kBackground = {10, 12, 22};
constexpr Colour kMinorLine = {54, 64, 88};
constexpr Colour kWhite = {255, 255, 255};
constexpr int kMajorSpacing = 64;
constexpr int kMinorSpacing = 16;
constexpr int kMajorHalfWidth = 2;  // major lines are 5 texels wide

class Canvas {
 public:
  explicit Canvas(std::vector<uint8_t>& rgba) : rgba_(rgba) { rgba_.assign(size_t(kGridSize) * kGridSize * 4, 255); }

  void set(int x, int y, Colour c) {
    if (x < 0 || y < 0 || x >= kGridSize || y >= kGridSize) return;
    uint8_t* t = &rgba_[(size_t(y) * kGridSize + x) * 4];
    t[0] = c.r;
    t[1] = c.g;
    t[2] = c.b;
  }

  void blend(int x, int y, Colour c, uint8_t coverage) {
    if (x < 0 || y < 0 || x >= kGridSize || y >= kGridSize) return;
    uint8_t* t = &rgba_[(size_t(y) * kGridSize + x) * 4];
    t[0] = static_cast<uint8_t>((t[0] * (255 - coverage) + c.r * coverage + 127) / 255);
    t[1] = static_cast<uint8_t>((t[1] * (255 - coverage) + c.g * coverage + 127) / 255);
    t[2] = static_cast<uint8_t>((t[2] * (255 - coverage) + c.b * coverage + 127) / 255);
  }

  void fillRect(int x0, int y0, int x1, int y1, Colour c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) set(x, y, c);
  }

 private:
  std::vector<uint8_t>& rgba_;
};

bool drawText(GlyphRenderer& font, Canvas& canvas, int x, int baseline, const std::string& text, Colour c,
              std::string& error) {
  double pen = x;
  for (char ch : text) {
    Glyph glyph;
    if (!font.render(static_cast<unsigned char>(ch), glyph, error)) return false;
    int penX = static_cast<int>(std::lround(pen));
    for (int gy = 0; gy < glyph.height; ++gy)
      for (int gx = 0; gx < glyph.width; ++gx)
        canvas.blend(penX + glyph.left + gx, baseline - glyph.top + gy, c, glyph.coverage[size_t(gy) * glyph.width + gx]);
    pen += glyph.advance;
  }
  return true;
}

// Text centred on centreX over a box of background colour, so it reads clearly
// across the lines beneath it.
bool drawLabel(GlyphRenderer& font, Canvas& canvas, int centreX, int baseline, const std::string& text, Colour c,
               std::string& error) {
  double width = 0;
  for (char ch : text) {
    Glyph glyph;
    if (!font.render(static_cast<unsigned char>(ch), glyph, error)) return false;
    width += glyph.advance;
  }
  int x = static_cast<int>(std::lround(centreX - width / 2));
  int top = baseline - static_cast<int>(std::lround(font.ascender())) - 2;
  int bottom = baseline + static_cast<int>(std::lround(font.descender())) + 2;
  canvas.fillRect(x - 8, top, x + static_cast<int>(std::lround(width)) + 8, bottom, kBackground);
  return drawText(font, canvas, x, baseline, text, c, error);
}

}  // namespace

bool buildGridImage(GlyphRenderer& labels, std::vector<uint8_t>& rgba, std::string& error) {
  Canvas canvas(rgba);
  canvas.fillRect(0, 0, kGridSize, kGridSize, kBackground);

  // Minor lines: one texel wide, dim.
  for (int p = 0; p < kGridSize; p += kMinorSpacing) {
    canvas.fillRect(p, 0, p + 1, kGridSize, kMinorLine);
    canvas.fillRect(0, p, kGridSize, p + 1, kMinorLine);
  }
  // Major lines, centred on multiples of 64 (the ones at 0 wrap to the far edge).
  for (int i = 0; i < kGridSize / kMajorSpacing; ++i) {
    int p = i * kMajorSpacing;
    Colour vertical = kLinePalette[i % 8];
    Colour horizontal = kLinePalette[(i + 4) % 8];
    for (int d = -kMajorHalfWidth; d <= kMajorHalfWidth; ++d) {
      int q = (p + d + kGridSize) % kGridSize;
      canvas.fillRect(q, 0, q + 1, kGridSize, vertical);
      canvas.fillRect(0, q, kGridSize, q + 1, horizontal);
    }
  }
  // White squares on the crossings.
  for (int y = 0; y < kGridSize; y += kMajorSpacing)
    for (int x = 0; x < kGridSize; x += kMajorSpacing)
      for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) canvas.set((x + dx + kGridSize) % kGridSize, (y + dy + kGridSize) % kGridSize, kWhite);

  // A ring around the centre, and a solid disc in one cell to watch the decay.
  const double centre = kGridSize / 2.0;
  for (int y = 0; y < kGridSize; ++y) {
    for (int x = 0; x < kGridSize; ++x) {
      double r = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
      if (r >= 84 && r <= 92) canvas.set(x, y, kWhite);
      if (std::hypot(x + 0.5 - 416, y + 0.5 - 96) <= 20) canvas.set(x, y, {255, 220, 64});
    }
  }
  // Corner marker: an arrow-shaped wedge pointing to +x, +y from the top-left cell.
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24 - y; ++x) canvas.set(88 + x + y, 88 + y, {64, 255, 96});

  // Labels above and below the ring.
  if (!drawLabel(labels, canvas, 256, 168, "QUENDLE", kWhite, error)) return false;
  if (!drawLabel(labels, canvas, 256, 372, "512 x 512", {255, 236, 64}, error)) return false;
  return true;
}

bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba, std::string& error) {
  if (!stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4)) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace media
