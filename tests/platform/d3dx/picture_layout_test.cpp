// Pictures whose files do not hold what their headers claim: BMP and TGA cut
// short are refused with a reason instead of decoding to black, and PNG data
// chunks of zero length never reach the decoder.  Labelled "fuzz" so CI runs it
// under AddressSanitizer and UBSan.
#include <d3dx11.h>
#include <gtest/gtest.h>

#include <cstring>

#include "d3dx/image_decoder.h"
#include "fake_device.h"
#include "image_files.h"

namespace {

using namespace d3dx_test;

Bytes gradient(int width, int height) {
  Bytes texels(size_t(width) * height * 4);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t i = 3; i < texels.size(); i += 4) texels[i] = 255;
  return texels;
}

d3dx::DecodeOutcome decode(const Bytes& file, const char* name, d3dx::DecodedImage& image) {
  return d3dx::decodeImageFile(file.data(), file.size(), name, image);
}

// A 54-byte BMP header for a 32-bit picture of the given size and nothing after it.
Bytes bmpHeaderOnly(uint32_t width, uint32_t height) {
  Bytes header = makeBmp(1, 1, Bytes(4, 0));
  header.resize(54);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(18, width);
  put32(22, height);
  return header;
}

TEST(PictureLayout, PicturesCutShortAreRefusedWithTheReason) {
  const Bytes bmp = makeBmp(12, 10, gradient(12, 10));
  const Bytes tga = makeTga(12, 10, gradient(12, 10), false);
  const Bytes tgaRunLength = makeTga(12, 10, gradient(12, 10));
  const struct {
    const char* name;
    Bytes file;
    const char* fileName;
    const char* claims;
  } cases[] = {
      {"BMP header only, 16384 x 4096", bmpHeaderOnly(16384, 4096), "a.bmp", "16384 x 4096"},
      {"BMP header only, 2 x 2", bmpHeaderOnly(2, 2), "a.bmp", "2 x 2"},
      {"BMP one row short", Bytes(bmp.begin(), bmp.end() - 12 * 4), "a.bmp", "12 x 10"},
      {"BMP one byte short", Bytes(bmp.begin(), bmp.end() - 1), "a.bmp", "12 x 10"},
      {"TGA header only", Bytes(tga.begin(), tga.begin() + 18), "a.tga", "12 x 10"},
      {"TGA one byte short", Bytes(tga.begin(), tga.end() - 1), "a.tga", "12 x 10"},
      {"run-length TGA header only", Bytes(tgaRunLength.begin(), tgaRunLength.begin() + 18), "a.tga", "12 x 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    d3dx::DecodedImage image;
    d3dx::DecodeOutcome outcome = decode(c.file, c.fileName, image);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.error.find("cut short"), std::string::npos) << outcome.error;
    EXPECT_NE(outcome.error.find(c.claims), std::string::npos) << outcome.error;
    EXPECT_TRUE(image.levels.empty());
  }
  // Whole files still decode, uncompressed TGA included.
  for (const Bytes* file : {&bmp, &tga, &tgaRunLength}) {
    d3dx::DecodedImage image;
    d3dx::DecodeOutcome outcome = decode(*file, file == &bmp ? "a.bmp" : "a.tga", image);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(image.levels[0].texels, gradient(12, 10));
  }
}

// Every cut of an uncompressed picture that loses pixel data is refused.
TEST(PictureLayout, EveryCutIntoThePixelsOfAnUncompressedPictureIsRefused) {
  const struct {
    const char* name;
    Bytes file;
    const char* fileName;
    size_t header;
  } cases[] = {{"BMP", makeBmp(5, 3, gradient(5, 3)), "a.bmp", 54},
               {"TGA", makeTga(5, 3, gradient(5, 3), false), "a.tga", 18}};
  for (const auto& c : cases) {
    for (size_t length = c.header; length < c.file.size(); ++length) {
      d3dx::DecodedImage image;
      d3dx::DecodeOutcome outcome = decode(Bytes(c.file.begin(), c.file.begin() + length), c.fileName, image);
      EXPECT_FALSE(outcome.ok) << c.name << " cut to " << length << " bytes";
    }
  }
}

// The PNG's chunks with a zero-length IDAT inserted before the first one, or
// in place of every one.
Bytes withEmptyDataChunk(const Bytes& png, bool replaceData) {
  auto be32 = [&](size_t at) {
    return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
  };
  // Length 0, "IDAT", and the CRC-32 of "IDAT".
  const Bytes empty = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
  Bytes out(png.begin(), png.begin() + 8);
  bool inserted = false;
  for (size_t at = 8; at + 12 <= png.size();) {
    size_t end = at + 12 + be32(at);
    bool data = std::memcmp(&png[at + 4], "IDAT", 4) == 0;
    if (data && !inserted) out.insert(out.end(), empty.begin(), empty.end()), inserted = true;
    if (!(data && replaceData)) out.insert(out.end(), png.begin() + at, png.begin() + end);
    at = end;
  }
  return out;
}

TEST(PictureLayout, EmptyPngDataChunksNeverReachTheDecoder) {
  const Bytes texels = gradient(6, 4);
  const Bytes png = makePng(6, 4, texels);
  {
    d3dx::DecodedImage image;  // legal: the picture decodes in full
    d3dx::DecodeOutcome outcome = decode(withEmptyDataChunk(png, false), "a.png", image);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(image.levels[0].texels, texels);
  }
  {
    d3dx::DecodedImage image;  // no data at all: refused, saying so
    d3dx::DecodeOutcome outcome = decode(withEmptyDataChunk(png, true), "a.png", image);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.error.find("without image data"), std::string::npos) << outcome.error;
  }
}

// The loader's entry says on standard error which file was refused and why.
TEST(PictureLayout, TheRefusalIsReportedOnStandardError) {
  TempDir dir;
  std::string path = dir.write("cut.bmp", bmpHeaderOnly(16384, 4096));
  FakeDevice device;
  ID3D11Resource* texture = nullptr;
  testing::internal::CaptureStderr();
  HRESULT hr = D3DX11CreateTextureFromFileW(&device, widePath(path).data(), nullptr, nullptr, &texture, nullptr);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(texture, nullptr);
  EXPECT_NE(said.find(path), std::string::npos) << said;
  EXPECT_NE(said.find("cut short"), std::string::npos) << said;
}

}  // namespace
