/*
 * Opens one font face through FreeType and turns characters into coverage bitmaps that can be
 * stamped onto a canvas. open must succeed before the metrics or render are used, because they
 * read the face it creates. FreeType reuses the face's glyph slot on each load, so render copies
 * the bitmap into the caller's Glyph.
 */
#include "glyph_renderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace media {

struct GlyphRenderer::Library {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

GlyphRenderer::GlyphRenderer() : library_(new Library) {}

GlyphRenderer::~GlyphRenderer() {
  // The face goes first: FT_Done_FreeType also destroys the library's faces, so the reverse order
  // would release it twice. The null checks cover an open that was never called or stopped
  // partway.
  if (library_->face) FT_Done_Face(library_->face);
  if (library_->library) FT_Done_FreeType(library_->library);
  delete library_;
}

bool GlyphRenderer::open(const std::string& fontPath, int pixelSize, std::string& error) {
  if (FT_Init_FreeType(&library_->library) != 0) {
    error = "FreeType did not initialise";
    return false;
  }
  if (FT_New_Face(library_->library, fontPath.c_str(), 0, &library_->face) != 0) {
    error = "cannot open font " + fontPath;
    return false;
  }
  if (FT_Set_Pixel_Sizes(library_->face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
    error = "font cannot be sized to " + std::to_string(pixelSize) + " pixels";
    return false;
  }
  return true;
}

// Size metrics are in 1/64 pixel: 1920 means 30.0. FreeType's descender is normally negative,
// hence the sign change below.
double GlyphRenderer::ascender() const { return library_->face->size->metrics.ascender / 64.0; }
double GlyphRenderer::descender() const { return -library_->face->size->metrics.descender / 64.0; }

bool GlyphRenderer::render(uint32_t codePoint, Glyph& glyph, std::string& error) {
  FT_Face face = library_->face;
  if (FT_Load_Char(face, codePoint, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) {
    error = "cannot render character " + std::to_string(codePoint);
    return false;
  }
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
    error = "unexpected bitmap mode for character " + std::to_string(codePoint);
    return false;
  }
  glyph.width = static_cast<int>(bitmap.width);
  glyph.height = static_cast<int>(bitmap.rows);
  glyph.left = face->glyph->bitmap_left;
  glyph.top = face->glyph->bitmap_top;
  glyph.advance = face->glyph->advance.x / 64.0;
  glyph.coverage.assign(size_t(glyph.width) * glyph.height, 0);
  // Source rows lie pitch bytes apart, which may differ from width; the copy packs them without
  // gaps.
  for (int y = 0; y < glyph.height; ++y)
    for (int x = 0; x < glyph.width; ++x)
      glyph.coverage[size_t(y) * glyph.width + x] = bitmap.buffer[y * bitmap.pitch + x];
  return true;
}

void stampGlyph(const Glyph& glyph, int penX, int baselineY, std::vector<uint8_t>& canvas, int canvasWidth,
                int canvasHeight) {
  for (int y = 0; y < glyph.height; ++y) {
    // top counts upwards while canvas rows count downwards: baseline 31 and top 23 put the first
    // row at 8.
    int cy = baselineY - glyph.top + y;
    if (cy < 0 || cy >= canvasHeight) continue;
    for (int x = 0; x < glyph.width; ++x) {
      int cx = penX + glyph.left + x;
      if (cx < 0 || cx >= canvasWidth) continue;
      uint8_t value = glyph.coverage[size_t(y) * glyph.width + x];
      uint8_t& target = canvas[size_t(cy) * canvasWidth + cx];
      if (value > target) target = value;
    }
  }
}

}  // namespace media
