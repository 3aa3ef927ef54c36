// The bitmap font of the text overlay: the 95 printable ASCII characters (32 to
// 126) side by side in one row of equal cells, white with coverage in alpha.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "glyph_renderer.h"

namespace media {

constexpr int kFirstCharacter = 32;
constexpr int kCharacterCount = 95;

// Renders every character centred in its cellWidth x cellHeight cell, clipped to
// the cell so no glyph reaches into a neighbour. rgba is cellWidth * 95 wide.
bool buildFontAtlas(GlyphRenderer& renderer, int cellWidth, int cellHeight, std::vector<uint8_t>& rgba,
                    std::string& error);

}  // namespace media
