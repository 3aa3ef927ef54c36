// Writing uncompressed 32-bit RGBA DDS files with a mip chain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace media {

// Writes width x height RGBA texels (rows top to bottom, R in the lowest byte)
// and the full box-filtered mip chain below them.
bool writeRgbaDds(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
                  std::string& error);

}  // namespace media
