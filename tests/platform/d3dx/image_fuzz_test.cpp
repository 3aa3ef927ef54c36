// Truncated and bit-flipped versions of valid files: the decoders must either
// refuse them or return a consistent image, never crash or read out of bounds.
// Labelled "fuzz" so CI runs it under AddressSanitizer.
#include "d3dx/image_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "image_files.h"

namespace {

using namespace d3dx_test;

Bytes noise(int width, int height, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes texels(size_t(width) * height * 4);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i % 7 == 0 ? random() : i / 5);
  return texels;
}

void expectConsistent(const Bytes& file, const std::string& name) {
  d3dx::DecodedImage image;
  d3dx::DecodeOutcome outcome = d3dx::decodeImageFile(file.data(), file.size(), name, image);
  if (!outcome.ok) {
    EXPECT_FALSE(outcome.error.empty());
    return;
  }
  ASSERT_FALSE(image.levels.empty());
  for (const d3dx::MipLevel& level : image.levels)
    ASSERT_EQ(level.texels.size(), size_t(level.width) * level.height * image.bytesPerTexel);
}

struct Sample {
  const char* name;
  std::string fileName;
  Bytes file;
};

std::vector<Sample> samples() {
  Bytes mipTexels(size_t(8 * 8 + 4 * 4 + 2 * 2 + 1) * 4, 0x5A);
  return {
      {"PNG", "Grid.png", makePng(24, 20, noise(24, 20, 1))},
      {"JPEG", "a.jpg", makeJpeg(24, 20, noise(24, 20, 2))},
      {"progressive JPEG", "a.jpg", makeJpeg(24, 20, noise(24, 20, 5), true)},
      {"BMP", "a.bmp", makeBmp(12, 10, noise(12, 10, 3))},
      {"TGA", "a.tga", makeTga(12, 10, noise(12, 10, 4))},
      {"DDS RGBA with mips", "font.dds", makeDds(8, 8, 4, kDdsRgba, mipTexels)},
      {"DDS A8", "a.dds", makeDds(8, 4, 1, kDdsA8, Bytes(32, 9))},
      {"DDS DX10", "a.dds", makeDds(4, 4, 1, dx10PixelFormat(), Bytes(64, 3), 87)},
  };
}

TEST(ImageFuzz, EveryTruncation) {
  for (const Sample& sample : samples()) {
    SCOPED_TRACE(sample.name);
    for (size_t length = 0; length < sample.file.size(); ++length) {
      SCOPED_TRACE(testing::Message() << length << " bytes");
      expectConsistent(Bytes(sample.file.begin(), sample.file.begin() + length), sample.fileName);
    }
  }
}

// QUENDLE_FUZZ_ROUNDS raises the number of random rounds for a deeper run.
int fuzzRounds() {
  const char* text = std::getenv("QUENDLE_FUZZ_ROUNDS");
  return text ? std::atoi(text) : 1500;
}

TEST(ImageFuzz, BitFlips) {
  std::mt19937 random(1234);
  const int rounds = fuzzRounds();
  for (const Sample& sample : samples()) {
    SCOPED_TRACE(sample.name);
    // One flipped bit at every byte, then bursts of several corruptions at once.
    for (size_t at = 0; at < sample.file.size(); ++at) {
      Bytes file = sample.file;
      file[at] ^= static_cast<uint8_t>(1u << (random() % 8));
      expectConsistent(file, sample.fileName);
    }
    for (int round = 0; round < rounds; ++round) {
      Bytes file = sample.file;
      int flips = 1 + static_cast<int>(random() % 8);
      for (int i = 0; i < flips; ++i) file[random() % file.size()] = static_cast<uint8_t>(random());
      if (random() % 4 == 0) file.resize(random() % file.size());
      expectConsistent(file, sample.fileName);
    }
  }
}

}  // namespace
