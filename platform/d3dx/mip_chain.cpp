#include "mip_chain.h"

namespace d3dx {

uint32_t fullMipCount(uint32_t width, uint32_t height) {
  uint32_t side = width > height ? width : height;
  uint32_t levels = 1;
  while (side > 1) {
    side >>= 1;
    ++levels;
  }
  return levels;
}

namespace {

MipLevel halve(const MipLevel& above, uint32_t bytesPerTexel) {
  MipLevel level;
  level.width = above.width > 1 ? above.width / 2 : 1;
  level.height = above.height > 1 ? above.height / 2 : 1;
  level.texels.resize(size_t(level.width) * level.height * bytesPerTexel);
  // Which neighbours exist: a one-texel-thin level above repeats its only row/column.
  const size_t abovePitch = size_t(above.width) * bytesPerTexel;
  const size_t stepX = above.width > 1 ? bytesPerTexel : 0;
  const size_t stepY = above.height > 1 ? abovePitch : 0;
  uint8_t* out = level.texels.data();
  for (uint32_t y = 0; y < level.height; ++y) {
    const uint8_t* row = above.texels.data() + size_t(above.height > 1 ? 2 * y : 0) * abovePitch;
    for (uint32_t x = 0; x < level.width; ++x) {
      const uint8_t* a = row + size_t(above.width > 1 ? 2 * x : 0) * bytesPerTexel;
      for (uint32_t c = 0; c < bytesPerTexel; ++c) {
        unsigned sum = a[c] + a[c + stepX] + a[c + stepY] + a[c + stepX + stepY];
        *out++ = static_cast<uint8_t>((sum + 2) / 4);
      }
    }
  }
  return level;
}

}  // namespace

void generateMipChain(DecodedImage& image) {
  const MipLevel& top = image.levels.front();
  uint32_t wanted = fullMipCount(top.width, top.height);
  image.levels.reserve(wanted);
  while (image.levels.size() < wanted) image.levels.push_back(halve(image.levels.back(), image.bytesPerTexel));
}

}  // namespace d3dx
