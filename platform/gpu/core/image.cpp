// Texel memory: one allocation for all mip levels, each level 64-byte aligned.
#include "gpu/core/image.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace gpu {
namespace {

constexpr size_t kAlignment = 64;

// Rounds up to a multiple of 64; the mask works only because kAlignment is a power of two. 64
// stays 64, 65 becomes 128.
size_t alignUp(size_t value) { return (value + kAlignment - 1) & ~(kAlignment - 1); }

}  // namespace

void Image::FreeAligned::operator()(uint8_t* p) const {
  if (owned) std::free(p);
}

// Counts halvings of the longer side down to 1: 5 x 3 goes 5, 2, 1 and gives 3.
int Image::fullMipCount(int width, int height) {
  int largest = width > height ? width : height;
  int count = 1;
  while (largest > 1) {
    largest >>= 1;
    ++count;
  }
  return count;
}

Image::Image(TexelFormat format, int width, int height, int mipLevels)
    : format_(format), storage_(nullptr, FreeAligned(true)) {
  assert(width > 0 && height > 0 && "the API layer rejects empty images");
  int full = fullMipCount(width, height);
  int count = (mipLevels <= 0 || mipLevels > full) ? full : mipLevels;
  size_t bytesPerTexel = formatInfo(format).bytesPerTexel;
  size_t offset = 0;
  levels_.reserve(count);
  for (int mip = 0; mip < count; ++mip) {
    MipLevel level;
    // The shorter side reaches 0 by shifting before the longer one is done, so it is held at 1: 8
    // x 2 gives 4 x 1, 2 x 1, 1 x 1.
    level.width = width > 1 ? width : 1;
    level.height = height > 1 ? height : 1;
    level.rowPitch = static_cast<size_t>(level.width) * bytesPerTexel;
    level.offset = offset;
    // A 5 x 3 RGBA8 level takes 60 bytes, so the next one starts at 64.
    offset = alignUp(offset + level.rowPitch * static_cast<size_t>(level.height));
    levels_.push_back(level);
    width >>= 1;
    height >>= 1;
  }
  byteSize_ = offset;
  // byteSize_ is already a multiple of the alignment, as aligned_alloc expects. Unknown has
  // zero-byte texels, so its size of 0 is replaced by one alignment unit.
  auto* memory = static_cast<uint8_t*>(std::aligned_alloc(kAlignment, byteSize_ ? byteSize_ : kAlignment));
  if (!memory) std::abort();  // texel memory is not optional: out of memory ends the process
  std::memset(memory, 0, byteSize_);
  storage_.reset(memory);
}

Image::Image(TexelFormat format, int width, int height, uint8_t* externalTexels, size_t rowPitch)
    : format_(format), storage_(externalTexels, FreeAligned(false)) {
  assert(width > 0 && height > 0);
  levels_.push_back(MipLevel{width, height, rowPitch, 0});
  // The last row counts only its texels, since the borrowed block may end before a full pitch.
  byteSize_ = rowPitch * static_cast<size_t>(height - 1) +
              static_cast<size_t>(width) * formatInfo(format).bytesPerTexel;
}

}  // namespace gpu
