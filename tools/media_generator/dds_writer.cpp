#include "dds_writer.h"

#include <cstdio>

#include "d3dx/mip_chain.h"

namespace media {
namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

bool writeRgbaDds(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
                  std::string& error) {
  // The loader's own box filter makes the chain, so the file's lower levels are
  // what the loader would have made from level 0.
  d3dx::DecodedImage image;
  image.format = DXGI_FORMAT_R8G8B8A8_UNORM;
  image.bytesPerTexel = 4;
  image.levels.push_back({uint32_t(width), uint32_t(height), rgba});
  d3dx::generateMipChain(image);

  std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
  put32(out, 124);
  put32(out, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000);  // caps, height, width, pitch, pixel format, mip count
  put32(out, uint32_t(height));
  put32(out, uint32_t(width));
  put32(out, uint32_t(width) * 4);  // pitch of level 0
  put32(out, 0);                    // depth
  put32(out, uint32_t(image.levels.size()));
  for (int i = 0; i < 11; ++i) put32(out, 0);
  // Pixel format: RGB with alpha, 32 bits, R in the lowest byte.
  put32(out, 32);
  put32(out, 0x40 | 0x1);
  put32(out, 0);
  put32(out, 32);
  put32(out, 0x000000FF);
  put32(out, 0x0000FF00);
  put32(out, 0x00FF0000);
  put32(out, 0xFF000000);
  put32(out, 0x1000 | 0x400000 | 0x8);  // texture, mipmap, complex
  for (int i = 0; i < 4; ++i) put32(out, 0);
  for (const d3dx::MipLevel& level : image.levels) out.insert(out.end(), level.texels.begin(), level.texels.end());

  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot write " + path;
    return false;
  }
  bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  written = std::fclose(file) == 0 && written;
  if (!written) error = "write error on " + path;
  return written;
}

}  // namespace media
