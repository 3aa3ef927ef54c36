// media_generator: remakes the program's media files.
//
//   media_generator [font.ttf] [output folder]
//
// Writes <output>/font.dds (the text overlay's bitmap font) and <output>/Grid.png
// (the start image of the pixel-shader path). The defaults are DejaVu Sans Mono
// from fonts-dejavu-core and the folder "Media".
#include <cstdio>
#include <string>
#include <vector>

#include "dds_writer.h"
#include "font_atlas.h"
#include "grid_image.h"

namespace {

// Cells of 20 x 40 texels: twice the overlay's 10 x 20 pixel cell, so the font
// is minified by two when drawn and its first mip level matches the cell exactly.
constexpr int kCellWidth = 20;
constexpr int kCellHeight = 40;
// DejaVu Sans Mono advances 0.602 em and spans 1.164 em from ascender to
// descender: at 32 pixels per em a glyph is 19.3 x 37.3 pixels, inside the cell.
constexpr int kFontPixels = 32;
constexpr int kLabelPixels = 40;

int fail(const std::string& error) {
  std::fprintf(stderr, "media_generator: %s\n", error.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string fontPath = argc > 1 ? argv[1] : "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  std::string outputDir = argc > 2 ? argv[2] : "Media";
  std::string error;

  media::GlyphRenderer font;
  if (!font.open(fontPath, kFontPixels, error)) return fail(error);
  std::vector<uint8_t> atlas;
  if (!media::buildFontAtlas(font, kCellWidth, kCellHeight, atlas, error)) return fail(error);
  const int atlasWidth = kCellWidth * media::kCharacterCount;
  std::string fontFile = outputDir + "/font.dds";
  if (!media::writeRgbaDds(fontFile, atlasWidth, kCellHeight, atlas, error)) return fail(error);
  std::printf("%s: %d x %d RGBA with mips, %d cells of %d x %d\n", fontFile.c_str(), atlasWidth, kCellHeight,
              media::kCharacterCount, kCellWidth, kCellHeight);

  media::GlyphRenderer labels;
  if (!labels.open(fontPath, kLabelPixels, error)) return fail(error);
  std::vector<uint8_t> grid;
  if (!media::buildGridImage(labels, grid, error)) return fail(error);
  std::string gridFile = outputDir + "/Grid.png";
  if (!media::writePng(gridFile, media::kGridSize, media::kGridSize, grid, error)) return fail(error);
  std::printf("%s: %d x %d RGBA\n", gridFile.c_str(), media::kGridSize, media::kGridSize);
  return 0;
}
