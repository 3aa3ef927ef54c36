/*
 * Produces image files in memory for the loader tests and puts them on disk. DDS files are
 * assembled field by field, which allows headers that contradict their data; PNG, BMP and TGA go
 * through stb_image_write and JPEG through libjpeg. The makers take RGBA texels with tightly
 * packed rows, except for DDS, whose texels are appended as given. TempDir then writes the bytes
 * into a directory of its own, and widePath turns the resulting path into the form the
 * wide-character loader functions take.
 */
#include "image_files.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <stdexcept>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace d3dx_test {

// Flag bits of the DDS pixel format, telling a reader which of the masks, the bit count and the
// four-character code apply.
constexpr uint32_t kRgb = 0x40, kAlphaPixels = 0x1, kAlpha = 0x2, kFourCC = 0x4, kLuminance = 0x20000;

// Masks apply to the texel read as a little-endian number, so 0xFF selects the first byte in the
// file. Red has that mask here, while in the BGRA layout below blue has it.
const DdsPixelFormat kDdsRgba = {kRgb | kAlphaPixels, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000};
const DdsPixelFormat kDdsBgra = {kRgb | kAlphaPixels, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
const DdsPixelFormat kDdsBgrx = {kRgb, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
const DdsPixelFormat kDdsBgr24 = {kRgb, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0};
const DdsPixelFormat kDdsA8 = {kAlpha, 0, 8, 0, 0, 0, 0xFF};
const DdsPixelFormat kDdsL8 = {kLuminance, 0, 8, 0xFF, 0, 0, 0};
// Luminance uses the red mask, and alpha is the second byte of each 16-bit texel.
const DdsPixelFormat kDdsA8L8 = {kLuminance | kAlphaPixels, 0, 16, 0xFF, 0, 0, 0xFF00};
const DdsPixelFormat kDdsDxt1 = {kFourCC, 0x31545844, 0, 0, 0, 0, 0};
// This code announces the extra DX10 header, so pass makeDds a non-zero dxgiFormat with it;
// otherwise that header is not written.
DdsPixelFormat dx10PixelFormat() { return {kFourCC, 0x30315844, 0, 0, 0, 0, 0}; }

namespace {

// Writes the low byte first whatever the host's byte order: 124 becomes 7C 00 00 00.
void put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// Writes the magic, the 124-byte header, an optional 20-byte DX10 header and then the texels.
// Sizes are not checked against each other, which the refusal tests depend on.
Bytes makeDds(uint32_t width, uint32_t height, uint32_t mipCount, const DdsPixelFormat& f, const Bytes& texels,
              uint32_t dxgiFormat, uint32_t caps2) {
  Bytes out = {'D', 'D', 'S', ' '};
  put32(out, 124);
  put32(out, 0x1 | 0x2 | 0x4 | 0x1000 | (mipCount > 1 ? 0x20000u : 0u));  // caps, height, width, pixel format, mips
  put32(out, height);
  put32(out, width);
  put32(out, 0);  // pitch
  put32(out, 0);  // depth
  put32(out, mipCount);
  for (int i = 0; i < 11; ++i) put32(out, 0);
  put32(out, 32);
  put32(out, f.flags);
  put32(out, f.fourCC);
  put32(out, f.bitCount);
  put32(out, f.r);
  put32(out, f.g);
  put32(out, f.b);
  put32(out, f.a);
  put32(out, 0x1000 | (mipCount > 1 ? 0x400008u : 0u));  // texture, mipmap + complex
  put32(out, caps2);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  // Five words: the format, the dimension, misc flags, an array size of 1 and further flags.
  if (dxgiFormat != 0) {
    put32(out, dxgiFormat);
    put32(out, 3);  // 2-D texture
    put32(out, 0);
    put32(out, 1);
    put32(out, 0);
  }
  out.insert(out.end(), texels.begin(), texels.end());
  return out;
}

namespace {

// The stb writers may deliver a file in several pieces, so each call appends to the Bytes passed
// as context.
void appendTo(void* context, void* data, int size) {
  auto* bytes = static_cast<Bytes*>(context);
  bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

Bytes checked(Bytes bytes, int ok, const char* kind) {
  if (!ok) throw std::runtime_error(std::string(kind) + " writer failed");
  return bytes;
}

}  // namespace

Bytes makePng(int width, int height, const Bytes& rgba) {
  Bytes out;
  int ok = stbi_write_png_to_func(appendTo, &out, width, height, 4, rgba.data(), width * 4);
  return checked(std::move(out), ok, "PNG");
}

Bytes makeBmp(int width, int height, const Bytes& rgba) {
  Bytes out;
  int ok = stbi_write_bmp_to_func(appendTo, &out, width, height, 4, rgba.data());
  return checked(std::move(out), ok, "BMP");
}

Bytes makeTga(int width, int height, const Bytes& rgba, bool runLength) {
  Bytes out;
  // This is a global of the stb library; setting it on each call keeps an earlier choice from
  // carrying over.
  stbi_write_tga_with_rle = runLength ? 1 : 0;
  int ok = stbi_write_tga_to_func(appendTo, &out, width, height, 4, rgba.data());
  return checked(std::move(out), ok, "TGA");
}

Bytes makeJpeg(int width, int height, const Bytes& rgba, bool progressive) {
  // The library's default error handler exits the process; a test file of
  // valid texels never triggers it.
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  // The error handler has to be attached before jpeg_create_compress, which can itself report
  // errors.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The library allocates the buffer and may replace it as it grows, updating both variables; they
  // are final after jpeg_finish_compress.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBA;
  // The defaults depend on the input colour space, so they come after it and before the quality
  // and progression settings, which they would overwrite.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(rgba.data()) + size_t(info.next_scanline) * width * 4;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  // jpeg_destroy_compress does not free the memory destination's buffer; it belongs to the caller.
  std::free(buffer);
  return out;
}

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char pattern[] = "/tmp/quendle-d3dx-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Removes the files directly inside and then the directory. Subdirectories are not descended
  // into, and errors are ignored because a destructor should not throw.
  if (DIR* dir = opendir(path_.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") unlink((path_ + "/" + name).c_str());
    }
    closedir(dir);
  }
  rmdir(path_.c_str());
}

std::string TempDir::write(const std::string& name, const Bytes& bytes) const {
  std::string full = path_ + "/" + name;
  FILE* file = std::fopen(full.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + full);
  // An empty file is still created, but fwrite is skipped because data() may be null for an empty
  // vector.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return full;
}

std::vector<wchar_t> widePath(const std::string& utf8) {
  // The test paths are 7-bit.
  std::vector<wchar_t> wide;
  // Going through unsigned char prevents sign extension where char is signed.
  for (char c : utf8) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  // The terminator lets callers pass data() as a C string.
  wide.push_back(0);
  return wide;
}

}  // namespace d3dx_test
