// Decoding file images into texture content: exact texels, mip chains, and the
// refusal of files the loader does not read.
#include "d3dx/image_decoder.h"
#include "d3dx/mip_chain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "image_files.h"

namespace {

using d3dx::DecodedImage;
using d3dx::DecodeOutcome;
using namespace d3dx_test;

// Tests that rely on the default name give no extension, so the JPEG and DDS files they pass must
// be recognised from their content.
DecodeOutcome decode(const Bytes& bytes, DecodedImage& image, const std::string& name = "image") {
  return d3dx::decodeImageFile(bytes.data(), bytes.size(), name, image);
}

// 3 x 2 texels, every byte distinct.
const Bytes kRgba3x2 = {10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 0,
                        11, 21, 31, 1,   41, 51, 61, 2,   71, 81, 91, 3};

// The same texels go through three writers and must come back identical. BMP and TGA files usually
// store blue first and the bottom row first, so a missed channel swap or row flip shows up at
// once.
TEST(ImageDecoder, LosslessPicturesDecodeToExactRgbaWithAFullChain) {
  struct Case {
    const char* name;
    Bytes file;
    std::string fileName;
  };
  // TGA has no signature at the start of the file, which makes its name a useful hint; the
  // upper-case extension is part of the check.
  const Case cases[] = {
      {"PNG", makePng(3, 2, kRgba3x2), "Grid.png"},
      {"BMP", makeBmp(3, 2, kRgba3x2), "grid.bmp"},
      {"TGA", makeTga(3, 2, kRgba3x2), "grid.TGA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedImage image;
    DecodeOutcome outcome = decode(c.file, image, c.fileName);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(image.format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(image.bytesPerTexel, 4u);
    ASSERT_EQ(image.levels.size(), 2u);  // 3 x 2, then 1 x 1
    EXPECT_EQ(image.levels[0].width, 3u);
    EXPECT_EQ(image.levels[0].height, 2u);
    EXPECT_EQ(image.levels[0].texels, kRgba3x2);
    // The 1 x 1 level is the rounded mean of the top-left 2 x 2 block.
    EXPECT_EQ(image.levels[1].texels, (Bytes{26, 36, 46, 97}));
  }
}

TEST(ImageDecoder, JpegDecodesCloseToTheSource) {
  Bytes solid;
  // A single flat colour avoids edges, so what remains of the JPEG loss is small rounding. Alpha
  // is 255 because JPEG stores none and the decoder has to supply it.
  for (int i = 0; i < 24 * 16; ++i) solid.insert(solid.end(), {200, 100, 50, 255});
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    DecodedImage image;
    DecodeOutcome outcome = decode(makeJpeg(24, 16, solid, progressive), image);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(image.format, DXGI_FORMAT_R8G8B8A8_UNORM);
    // 24 x 16, 12 x 8, 6 x 4, 3 x 2 and 1 x 1.
    ASSERT_EQ(image.levels.size(), 5u);
    EXPECT_EQ(image.levels[0].width, 24u);
    ASSERT_EQ(image.levels[0].texels.size(), solid.size());
    // The tolerance is three steps per channel, and the assertion stops at the first byte outside
    // it.
    for (size_t i = 0; i < solid.size(); ++i) ASSERT_NEAR(image.levels[0].texels[i], solid[i], 3) << i;
  }
}

TEST(MipChain, BoxFilterHalvesEachSide) {
  DecodedImage image;
  image.format = DXGI_FORMAT_A8_UNORM;
  image.bytesPerTexel = 1;
  // Two rows of four single-byte texels. The 255 sits in a corner so that a sum kept in eight bits
  // would overflow and give a wrong mean.
  image.levels.push_back({4, 2, {0, 4, 8, 12, 1, 5, 9, 255}});
  // Appends the smaller levels behind the one already present, down to 1 x 1.
  d3dx::generateMipChain(image);
  ASSERT_EQ(image.levels.size(), 3u);
  EXPECT_EQ(image.levels[1].width, 2u);
  EXPECT_EQ(image.levels[1].height, 1u);
  EXPECT_EQ(image.levels[1].texels, (Bytes{3, 71}));  // (0+4+1+5+2)/4, (8+12+9+255+2)/4
  EXPECT_EQ(image.levels[2].width, 1u);
  EXPECT_EQ(image.levels[2].texels, (Bytes{37}));     // a one-texel-thin row averages pairs
}

TEST(DdsDecoder, LayoutsBecomeLoaderFormats) {
  struct Case {
    const char* name;
    DdsPixelFormat pixelFormat;
    // Zero means that the file carries no DX10 header; otherwise this is the DXGI_FORMAT number
    // written into it.
    uint32_t dxgiFormat;
    Bytes fileTexels;  // 2 x 1
    DXGI_FORMAT format;
    Bytes texels;
  };
  // Four-channel results are always in RGBA order. BGRA 10,20,30,40 becomes 30,20,10,40; BGRX
  // replaces its unused 99 with 255; L8 repeats 9 into three channels and adds opaque alpha; A8L8
  // 9,100 becomes 9,9,9,100. A8 and R8 stay at one byte per texel instead of being widened.
  const Case cases[] = {
      {"RGBA", kDdsRgba, 0, {1, 2, 3, 4, 5, 6, 7, 8}, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"BGRA", kDdsBgra, 0, {10, 20, 30, 40, 1, 2, 3, 4}, DXGI_FORMAT_R8G8B8A8_UNORM, {30, 20, 10, 40, 3, 2, 1, 4}},
      {"BGRX", kDdsBgrx, 0, {10, 20, 30, 99, 1, 2, 3, 0}, DXGI_FORMAT_R8G8B8A8_UNORM, {30, 20, 10, 255, 3, 2, 1, 255}},
      {"BGR 24-bit", kDdsBgr24, 0, {10, 20, 30, 1, 2, 3}, DXGI_FORMAT_R8G8B8A8_UNORM, {30, 20, 10, 255, 3, 2, 1, 255}},
      {"A8", kDdsA8, 0, {7, 200}, DXGI_FORMAT_A8_UNORM, {7, 200}},
      {"L8", kDdsL8, 0, {9, 250}, DXGI_FORMAT_R8G8B8A8_UNORM, {9, 9, 9, 255, 250, 250, 250, 255}},
      {"A8L8", kDdsA8L8, 0, {9, 100, 250, 0}, DXGI_FORMAT_R8G8B8A8_UNORM, {9, 9, 9, 100, 250, 250, 250, 0}},
      {"DX10 RGBA", dx10PixelFormat(), 28, {1, 2, 3, 4, 5, 6, 7, 8}, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"DX10 BGRA", dx10PixelFormat(), 87, {1, 2, 3, 4, 5, 6, 7, 8}, DXGI_FORMAT_R8G8B8A8_UNORM, {3, 2, 1, 4, 7, 6, 5, 8}},
      {"DX10 A8", dx10PixelFormat(), 65, {3, 4}, DXGI_FORMAT_A8_UNORM, {3, 4}},
      {"DX10 R8", dx10PixelFormat(), 61, {5, 6}, DXGI_FORMAT_R8_UNORM, {5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedImage image;
    DecodeOutcome outcome = decode(makeDds(2, 1, 1, c.pixelFormat, c.fileTexels, c.dxgiFormat), image);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(image.format, c.format);
    ASSERT_EQ(image.levels.size(), 1u);  // a DDS keeps the levels it holds
    EXPECT_EQ(image.levels[0].width, 2u);
    EXPECT_EQ(image.levels[0].height, 1u);
    EXPECT_EQ(image.levels[0].texels, c.texels);
  }
}

// The three levels hold 8 + 2 + 1 = 11 texels, stored back to back at byte offsets 0, 32 and 40.
// The bytes count upwards, so reading a level from the wrong offset gives different values.
TEST(DdsDecoder, ReadsTheFilesMipChain) {
  Bytes texels;
  for (uint8_t i = 0; i < 11 * 4; ++i) texels.push_back(i);  // 4 x 2, 2 x 1, 1 x 1
  DecodedImage image;
  DecodeOutcome outcome = decode(makeDds(4, 2, 3, kDdsRgba, texels), image);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  ASSERT_EQ(image.levels.size(), 3u);
  const uint32_t sizes[3][2] = {{4, 2}, {2, 1}, {1, 1}};
  size_t offset = 0;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::Message() << "level " << i);
    EXPECT_EQ(image.levels[i].width, sizes[i][0]);
    EXPECT_EQ(image.levels[i].height, sizes[i][1]);
    // Rows are tightly packed at four bytes per texel, and the running offset relies on that.
    size_t bytes = size_t(sizes[i][0]) * sizes[i][1] * 4;
    EXPECT_EQ(image.levels[i].texels, Bytes(texels.begin() + offset, texels.begin() + offset + bytes));
    offset += bytes;
  }
}

TEST(ImageDecoder, RefusesWhatItDoesNotRead) {
  Bytes rgba2x2(16, 7);
  // Despite its name this is a complete valid file: 128 header bytes plus 16 texel bytes. The
  // patched cases each start from it.
  Bytes header = makeDds(2, 2, 1, kDdsRgba, rgba2x2);
  // Returns a copy with one little-endian 32-bit field overwritten. The offsets used are 4 for the
  // header size, 16 for the width, 28 for the mip count and 76 for the pixel-format size.
  auto patched = [&](size_t offset, uint32_t value) {
    Bytes copy = header;
    for (int i = 0; i < 4; ++i) copy[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return copy;
  };
  // A well-formed 5-6-5 layout, refused because the loader has no conversion for it and not
  // because the file is damaged.
  const DdsPixelFormat rgb565 = {0x40, 0, 16, 0xF800, 0x07E0, 0x001F, 0};
  // The signature and header chunk take 8 + 25 = 33 bytes. Cutting at 40 therefore stops inside
  // the next chunk's prefix, while zeroing from 41 starts at that chunk's data and leaves the
  // 12-byte end chunk intact.
  Bytes png = makePng(3, 2, kRgba3x2);
  struct Case {
    const char* name;
    Bytes file;
    const char* fileName;
  };
  // A JPEG whose first Huffman table declares 510 codes (a table holds at most 256).
  Bytes jpeg = makeJpeg(8, 8, Bytes(8 * 8 * 4, 128));
  Bytes hugeTable = jpeg;
  // After the FF C4 marker come two length bytes and one table identifier, so the sixteen code
  // counts begin at i + 5. The last two are set to 255 each, which makes 510.
  for (size_t i = 0; i + 1 < hugeTable.size(); ++i) {
    if (hugeTable[i] == 0xFF && hugeTable[i + 1] == 0xC4) {
      hugeTable[i + 5 + 14] = 255;
      hugeTable[i + 5 + 15] = 255;
      break;
    }
  }
  // A JPEG whose entropy-coded data stops half way: the library would fill the
  // rest with grey and warn; the loader refuses it.
  Bytes cutScan(jpeg.begin(), jpeg.begin() + jpeg.size() - 40);
  // Sizes are chosen so that the named fault is what remains. A 2 x 2 image has two levels, so 3
  // is too many, while 2 is legal but needs 20 texel bytes where 16 exist. The too-many-texels
  // case sets both sides to 16384, since byte 13 = 0x40 makes the height 0x4000. The cube map
  // brings data for six faces, so it is not short. The cut DX10 file ends at 140, inside the extra
  // header that runs to 148.
  const Case cases[] = {
      {"empty file", {}, "a.png"},
      {"JPEG Huffman table past 256 codes", hugeTable, "a.jpg"},
      {"JPEG cut inside its scan", cutScan, "a.jpg"},
      {"unknown signature", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, "a.gif"},
      {"BMP signature with garbage", {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "a.bmp"},
      {"PNG cut after its header", Bytes(png.begin(), png.begin() + 40), "a.png"},
      {"PNG with its data chunk zeroed", [&] { Bytes b = png; for (size_t i = 41; i < b.size() - 12; ++i) b[i] = 0; return b; }(), "a.png"},
      {"DDS header only", Bytes(header.begin(), header.begin() + 100), "a.dds"},
      {"DDS one byte short", Bytes(header.begin(), header.end() - 1), "a.dds"},
      {"DDS header size", patched(4, 100), "a.dds"},
      {"DDS pixel-format size", patched(76, 24), "a.dds"},
      {"DDS zero width", patched(16, 0), "a.dds"},
      {"DDS too wide", patched(16, 20000), "a.dds"},
      {"DDS too many texels", [&] { Bytes b = patched(16, 16384); for (int i = 0; i < 4; ++i) b[12 + i] = i == 1 ? 0x40 : 0; return b; }(), "a.dds"},
      {"DDS mip count past the full chain", patched(28, 3), "a.dds"},
      {"DDS mip levels missing", patched(28, 2), "a.dds"},
      {"DDS cube map", makeDds(2, 2, 1, kDdsRgba, Bytes(16 * 6, 0), 0, 0xFE00), "a.dds"},
      {"DDS block compressed", makeDds(4, 4, 1, kDdsDxt1, Bytes(8, 0)), "a.dds"},
      {"DDS 16-bit RGB", makeDds(2, 2, 1, rgb565, Bytes(8, 0)), "a.dds"},
      {"DDS DX10 float format", makeDds(2, 2, 1, dx10PixelFormat(), Bytes(64, 0), 2), "a.dds"},
      {"DDS DX10 header cut", [] { Bytes b = makeDds(2, 2, 1, dx10PixelFormat(), Bytes(16, 0), 28); b.resize(140); return b; }(), "a.dds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedImage image;
    DecodeOutcome outcome = decode(c.file, image, c.fileName);
    EXPECT_FALSE(outcome.ok);
    // A refusal must also say why; the wording is not checked.
    EXPECT_FALSE(outcome.error.empty());
    // Setting this environment variable prints each reason for reading by eye and does not affect
    // the result.
    if (std::getenv("QUENDLE_SHOW_REASONS")) std::printf("%-36s %s\n", c.name, outcome.error.c_str());
  }
}

}  // namespace
