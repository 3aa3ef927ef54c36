// The committed media files read through the loader's decoders with the layout
// the program relies on: the font's 95 cells in one row, the grid picture opaque.
#include "d3dx/image_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

// A file that cannot be opened leaves the bytes empty and shows up as a failed decode. The check
// here does not stop the test, so callers must assert that there are levels before they index
// them.
d3dx::DecodedImage load(const std::string& name) {
  std::string path = std::string(QUENDLE_MEDIA_DIR) + "/" + name;
  std::vector<uint8_t> bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
  }
  d3dx::DecodedImage image;
  d3dx::DecodeOutcome outcome = d3dx::decodeImageFile(bytes.data(), bytes.size(), name, image);
  EXPECT_TRUE(outcome.ok) << path << ": " << outcome.error;
  return image;
}

// Total alpha of one character's cell in level 0.
unsigned cellCoverage(const d3dx::DecodedImage& font, int code) {
  // The code must lie in 32 to 126, since nothing here checks it. 'A' (65) is cell 33, so with
  // cells 10 texels wide its columns are 330 to 339; the + 3 picks the alpha byte.
  const d3dx::MipLevel& level = font.levels[0];
  uint32_t cellWidth = level.width / 95;
  unsigned sum = 0;
  for (uint32_t y = 0; y < level.height; ++y)
    for (uint32_t x = 0; x < cellWidth; ++x) sum += level.texels[(y * level.width + (code - 32) * cellWidth + x) * 4 + 3];
  return sum;
}

TEST(MediaFiles, FontHas95WhiteCellsInOneRow) {
  d3dx::DecodedImage font = load("font.dds");
  ASSERT_FALSE(font.levels.empty());
  EXPECT_EQ(font.format, DXGI_FORMAT_R8G8B8A8_UNORM);
  const d3dx::MipLevel& top = font.levels[0];
  EXPECT_EQ(top.width % 95, 0u);
  EXPECT_EQ(top.height * 10, top.width / 95 * 20);  // cells of the overlay's 10 x 20 shape
  EXPECT_EQ(font.levels.size(), 11u);
  // Transparent texels must be white too: the glyph shape lives in alpha alone, and filtering at
  // an edge then blends no dark colour in.
  for (size_t i = 0; i < top.texels.size(); i += 4) {
    ASSERT_EQ(top.texels[i], 255);
    ASSERT_EQ(top.texels[i + 1], 255);
    ASSERT_EQ(top.texels[i + 2], 255);
  }
  EXPECT_EQ(cellCoverage(font, ' '), 0u);
  for (int code = 33; code <= 126; ++code) EXPECT_GT(cellCoverage(font, code), 0u) << char(code);
  EXPECT_GT(cellCoverage(font, 'W'), cellCoverage(font, '.'));
}

TEST(MediaFiles, GridIsAnOpaque512Square) {
  d3dx::DecodedImage grid = load("Grid.png");
  ASSERT_FALSE(grid.levels.empty());
  EXPECT_EQ(grid.levels[0].width, 512u);
  EXPECT_EQ(grid.levels[0].height, 512u);
  const std::vector<uint8_t>& texels = grid.levels[0].texels;
  // Starting at 3 and stepping by 4 visits the alpha bytes only; a failure prints the texel's
  // index, row * 512 + column.
  for (size_t i = 3; i < texels.size(); i += 4) ASSERT_EQ(texels[i], 255) << i / 4;
}

}  // namespace
