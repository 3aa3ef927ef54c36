/*
 * Checks how gpu::Image lays out a mip chain it allocates, how it counts levels, and how it
 * behaves over memory the caller owns.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "gpu/core/image.h"

namespace {

TEST(Image, MipChainSizesPitchesAndAlignment) {
  // A level count of 0 asks for the full chain; each side halves, rounding down, and stops at 1.
  gpu::Image image(gpu::TexelFormat::RGBA8Unorm, 13, 5, 0);
  ASSERT_EQ(image.mipLevels(), 4);  // 13x5, 6x2, 3x1, 1x1
  const int widths[] = {13, 6, 3, 1}, heights[] = {5, 2, 1, 1};
  for (int mip = 0; mip < 4; ++mip) {
    EXPECT_EQ(image.width(mip), widths[mip]);
    EXPECT_EQ(image.height(mip), heights[mip]);
    EXPECT_EQ(image.rowPitch(mip), static_cast<size_t>(widths[mip]) * 4);
    // Level 0 takes 52 * 5 = 260 bytes, so level 1 needs padding before it to start on a 64-byte
    // boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image.data(mip)) % 64, 0u);
  }
  for (size_t i = 0; i < image.byteSize(); ++i) ASSERT_EQ(image.data()[i], 0) << i;
}

TEST(Image, FullMipCount) {
  EXPECT_EQ(gpu::Image::fullMipCount(1, 1), 1);
  EXPECT_EQ(gpu::Image::fullMipCount(512, 512), 10);
  EXPECT_EQ(gpu::Image::fullMipCount(1280, 720), 11);
  // The longer side decides: 1900 takes ten halvings to reach 1, hence 11 levels.
  EXPECT_EQ(gpu::Image::fullMipCount(1900, 40), 11);
  gpu::Image clamped(gpu::TexelFormat::R8Unorm, 4, 4, 99);
  EXPECT_EQ(clamped.mipLevels(), 3);
}

TEST(Image, BorrowedMemoryIsUsedInPlaceAndNotFreed) {
  alignas(16) static uint8_t memory[3 * 256];
  {
    // A row needs only 10 * 16 = 160 bytes; rowPitch must report the caller's 256.
    gpu::Image image(gpu::TexelFormat::RGBA32Float, 10, 3, memory, 256);
    EXPECT_FALSE(image.ownsStorage());
    EXPECT_EQ(image.data(), memory);
    EXPECT_EQ(image.rowPitch(), 256u);
    EXPECT_EQ(image.mipLevels(), 1);
  }
  memory[0] = 1;  // still ours after the image is gone
  EXPECT_EQ(memory[0], 1);
}

}  // namespace
