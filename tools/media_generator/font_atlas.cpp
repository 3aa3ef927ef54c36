/*
 * Renders the characters one at a time into a scratch cell and copies each into its own column
 * range of a one-row RGBA image. The renderer must already be open, since its metrics set the
 * baseline shared by the whole row.
 */
#include "font_atlas.h"

#include <cmath>

namespace media {

bool buildFontAtlas(GlyphRenderer& renderer, int cellWidth, int cellHeight, std::vector<uint8_t>& rgba,
                    std::string& error) {
  const int width = cellWidth * kCharacterCount;
  rgba.assign(size_t(width) * cellHeight * 4, 0);
  // The face's full line (ascender to descender) is centred vertically in the cell.
  double lineHeight = renderer.ascender() + renderer.descender();
  // For example, ascender 30 and descender 8 in a 40-high cell give (40 - 38) / 2 + 30 = 31.
  int baseline = static_cast<int>(std::lround((cellHeight - lineHeight) / 2 + renderer.ascender()));
  std::vector<uint8_t> cell(size_t(cellWidth) * cellHeight);
  for (int i = 0; i < kCharacterCount; ++i) {
    Glyph glyph;
    if (!renderer.render(static_cast<uint32_t>(kFirstCharacter + i), glyph, error)) return false;
    // stampGlyph keeps the larger value, so without this the previous character would show
    // through.
    std::fill(cell.begin(), cell.end(), 0);
    int pen = static_cast<int>(std::lround((cellWidth - glyph.advance) / 2));
    stampGlyph(glyph, pen, baseline, cell, cellWidth, cellHeight);
    for (int y = 0; y < cellHeight; ++y) {
      for (int x = 0; x < cellWidth; ++x) {
        uint8_t* texel = &rgba[(size_t(y) * width + size_t(i) * cellWidth + x) * 4];
        texel[0] = texel[1] = texel[2] = 255;
        texel[3] = cell[size_t(y) * cellWidth + x];
      }
    }
  }
  return true;
}

}  // namespace media
