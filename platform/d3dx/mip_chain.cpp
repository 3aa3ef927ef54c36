/*
 * Extends a decoded image's mip chain by repeatedly halving its last level, so each level is
 * averaged from the one above, not from level 0; the GPU format table supplies the texel size.
 */
#include "mip_chain.h"

#include <cassert>

#include "gpu/core/image.h"
#include "gpu/core/mip_generation.h"

namespace d3dx {

namespace {

// The loader's formats in the software GPU's format table.
gpu::TexelFormat texelFormatOf(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM: return gpu::TexelFormat::RGBA8Unorm;
    case DXGI_FORMAT_A8_UNORM: return gpu::TexelFormat::A8Unorm;
    case DXGI_FORMAT_R8_UNORM: return gpu::TexelFormat::R8Unorm;
    default: return gpu::TexelFormat::Unknown;
  }
}

MipLevel halve(const gpu::FormatInfo& format, const MipLevel& above) {
  MipLevel level;
  // A side of 5 becomes 2, and a side of 1 stays 1 while the other keeps shrinking.
  level.width = above.width > 1 ? above.width / 2 : 1;
  level.height = above.height > 1 ? above.height / 2 : 1;
  level.texels.resize(size_t(level.width) * level.height * format.bytesPerTexel);
  const gpu::LevelTexels source{above.texels.data(), size_t(above.width) * format.bytesPerTexel,
                                int(above.width), int(above.height)};
  gpu::downsampleLevel(format, source, level.texels.data(), size_t(level.width) * format.bytesPerTexel,
                       int(level.width), int(level.height));
  return level;
}

}  // namespace

// Level 0 must already be present, since front() on an empty vector is undefined.
void generateMipChain(DecodedImage& image) {
  const gpu::FormatInfo& format = gpu::formatInfo(texelFormatOf(image.format));
  assert(format.bytesPerTexel == image.bytesPerTexel && "decoders make only the formats above");
  const MipLevel& top = image.levels.front();
  // Counted before the reserve below, which may reallocate levels and leave top dangling. An 8 x 2
  // image needs 4 levels: 8 x 2, 4 x 1, 2 x 1, 1 x 1.
  const size_t wanted = size_t(gpu::Image::fullMipCount(int(top.width), int(top.height)));
  image.levels.reserve(wanted);
  while (image.levels.size() < wanted) image.levels.push_back(halve(format, image.levels.back()));
}

}  // namespace d3dx
