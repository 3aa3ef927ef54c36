// Texel memory of the software GPU: one 2-D image with its mip chain.  The same
// object is the storage of a Direct3D texture and, through interop, of the CUDA
// array that maps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/core/format.h"

namespace gpu {

struct MipLevel {
  int width;
  int height;
  size_t rowPitch;  // bytes from one row to the next (tightly packed rows, unless borrowed)
  size_t offset;    // byte offset of the level's first texel in the image storage
};

class Image {
 public:
  // Allocates all levels, zero-filled, 64-byte aligned.  mipLevels 0 means the full chain.
  Image(TexelFormat format, int width, int height, int mipLevels = 1);
  // A one-level image over memory owned by someone else (pitched CUDA memory bound
  // as a texture): rows are rowPitch bytes apart; nothing is allocated or freed.
  Image(TexelFormat format, int width, int height, uint8_t* externalTexels, size_t rowPitch);
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  TexelFormat format() const { return format_; }
  const FormatInfo& info() const { return formatInfo(format_); }
  int width(int mip = 0) const { return levels_[mip].width; }
  int height(int mip = 0) const { return levels_[mip].height; }
  int mipLevels() const { return static_cast<int>(levels_.size()); }
  size_t rowPitch(int mip = 0) const { return levels_[mip].rowPitch; }
  const MipLevel& level(int mip) const { return levels_[mip]; }
  uint8_t* data(int mip = 0) { return storage_.get() + levels_[mip].offset; }
  const uint8_t* data(int mip = 0) const { return storage_.get() + levels_[mip].offset; }
  size_t byteSize() const { return byteSize_; }
  bool ownsStorage() const { return storage_.get_deleter().owned; }

  // Full mip count of a width x height image (1 + floor(log2(max(width, height)))).
  static int fullMipCount(int width, int height);

 private:
  struct FreeAligned {
    explicit FreeAligned(bool ownsMemory) noexcept : owned(ownsMemory) {}
    bool owned;
    void operator()(uint8_t* p) const;
  };
  TexelFormat format_;
  std::vector<MipLevel> levels_;
  std::unique_ptr<uint8_t[], FreeAligned> storage_;
  size_t byteSize_ = 0;
};

// What a shader-resource view or a bound CUDA texture sees of an image.
// A null image reads as zero everywhere (an unbound texture).
struct ImageView {
  const Image* image = nullptr;
  int mostDetailedMip = 0;
  int mipLevels = 1;
};

}  // namespace gpu
