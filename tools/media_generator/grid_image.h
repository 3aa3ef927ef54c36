// The start image of the pixel-shader path: a dark field with bright coloured
// grid lines and labels, on which blur, drift and decay of the filter are easy
// to see after a few hundred steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "glyph_renderer.h"

namespace media {

constexpr int kGridSize = 512;

// Fills rgba (kGridSize x kGridSize, opaque) with the picture; labels are drawn
// with the renderer.
bool buildGridImage(GlyphRenderer& labels, std::vector<uint8_t>& rgba, std::string& error);

// Writes 8-bit RGBA texels as a PNG file.
bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba, std::string& error);

}  // namespace media
