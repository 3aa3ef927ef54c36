// Builders of small image files for the loader's tests, written independently
// of the loader: DDS headers laid out by hand, PNG through stb_image_write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace d3dx_test {

using Bytes = std::vector<uint8_t>;

// A DDS pixel format: flags, fourCC, bit count, R/G/B/A masks.
struct DdsPixelFormat {
  uint32_t flags, fourCC, bitCount, r, g, b, a;
};
extern const DdsPixelFormat kDdsRgba;   // 32-bit, R in the lowest byte
extern const DdsPixelFormat kDdsBgra;   // 32-bit, B in the lowest byte
extern const DdsPixelFormat kDdsBgrx;   // 32-bit BGR without alpha
extern const DdsPixelFormat kDdsBgr24;  // 24-bit BGR
extern const DdsPixelFormat kDdsA8;     // 8-bit alpha
extern const DdsPixelFormat kDdsL8;     // 8-bit luminance
extern const DdsPixelFormat kDdsA8L8;   // 16-bit luminance (low byte) + alpha
extern const DdsPixelFormat kDdsDxt1;   // block-compressed fourCC
DdsPixelFormat dx10PixelFormat();

// Header (and the DX10 header when dxgiFormat is not 0) followed by texels.
Bytes makeDds(uint32_t width, uint32_t height, uint32_t mipCount, const DdsPixelFormat& format, const Bytes& texels,
              uint32_t dxgiFormat = 0, uint32_t caps2 = 0);

// An 8-bit RGBA PNG of the given texels (rows top to bottom).
Bytes makePng(int width, int height, const Bytes& rgba);

// The same texels as BMP (32-bit with alpha), TGA (run-length coded unless
// asked otherwise) and JPEG (quality 95, alpha dropped; baseline or progressive).
Bytes makeBmp(int width, int height, const Bytes& rgba);
Bytes makeTga(int width, int height, const Bytes& rgba, bool runLength = true);
Bytes makeJpeg(int width, int height, const Bytes& rgba, bool progressive = false);

// A fresh directory for one test's files; removed with its files by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string write(const std::string& name, const Bytes& bytes) const;  // returns the full path
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The path as a zero-terminated UTF-16 string (16-bit wchar_t).
std::vector<wchar_t> widePath(const std::string& utf8);

}  // namespace d3dx_test
