// FreeType rendering of single characters into 8-bit coverage bitmaps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace media {

// A rendered character: coverage rows top to bottom, placed relative to the
// pen position on the baseline (left: rightwards, top: upwards to the first row).
struct Glyph {
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  double advance = 0;  // pixels
  std::vector<uint8_t> coverage;
};

class GlyphRenderer {
 public:
  GlyphRenderer();
  ~GlyphRenderer();
  GlyphRenderer(const GlyphRenderer&) = delete;
  GlyphRenderer& operator=(const GlyphRenderer&) = delete;

  // Opens the font file at the given pixel size (em height). Error text on failure.
  bool open(const std::string& fontPath, int pixelSize, std::string& error);

  // Ascender and descender (positive, below the baseline) of the face at its size.
  double ascender() const;
  double descender() const;

  bool render(uint32_t codePoint, Glyph& glyph, std::string& error);

 private:
  struct Library;
  Library* library_;
};

// Coverage drawn onto a single-channel canvas with the pen at (penX, baselineY),
// keeping the brighter value where glyphs overlap.
void stampGlyph(const Glyph& glyph, int penX, int baselineY, std::vector<uint8_t>& canvas, int canvasWidth,
                int canvasHeight);

}  // namespace media
