/*
 * Checks the texture sampling in gpu::sample, gpu::sampleBatch, gpu::fast, gpu::load and
 * gpu::computeLod against results worked out independently. Images are filled with known or seeded
 * values, viewed through an ImageView and read back with a SamplerDesc. Most comparisons are
 * exact, so expected values must use the same 8-bit filter weights as the sampler and round the
 * same way. The batched path is tied both to a written-out bilinear formula and to the scalar
 * path. The helpers address texels through raw pointers, so each one suits only certain formats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gpu/core/texture_unit.h"
#include "gpu/core/texture_unit_fast.h"

namespace {

using gpu::AddressMode;
using gpu::Filter;
using gpu::Image;
using gpu::ImageView;
using gpu::SamplerDesc;
using gpu::TexelFormat;

// Valid only for four-float texels: x advances 16 bytes, while the row offset is the level's pitch
// in bytes. The float cast therefore has to come after the byte arithmetic.
float* texelAt(Image& image, int x, int y, int mip = 0) {
  return reinterpret_cast<float*>(image.data(mip) + y * image.rowPitch(mip) + x * 16);
}

// Writes level 0 only. The fixed seed makes each run see the same texels, so a failure can be
// reproduced.
void fillRandom(Image& image, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(0.0f, 1.0f);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      for (int c = 0; c < 4; ++c) texelAt(image, x, y)[c] = dist(rng);
}

SamplerDesc linearWrap() {
  SamplerDesc s;
  s.minFilter = s.magFilter = s.mipFilter = Filter::Linear;
  s.addressU = s.addressV = s.addressW = AddressMode::Wrap;
  return s;
}

// The filter as the hardware defines it, written out independently of the texture unit.
void referenceBilinearWrap(Image& image, float u, float v, float out[4]) {
  int w = image.width(), h = image.height();
  // Texel centres lie at half-integers, so subtracting 0.5 makes the floor pick the left or upper
  // neighbour. With w = 512 and u = 0, xb is -0.5, fi is -1 and the weight is 0.5, which blends
  // columns 511 and 0.
  float xb = u * static_cast<float>(w) - 0.5f, yb = v * static_cast<float>(h) - 0.5f;
  float fi = std::floor(xb), fj = std::floor(yb);
  // Rounds the fraction to the nearest 1/256. A fraction of 255.5/256 or more becomes exactly 1,
  // which moves all the weight to the next texel without changing fi.
  float a = std::floor((xb - fi) * 256.0f + 0.5f) / 256.0f;
  float b = std::floor((yb - fj) * 256.0f + 0.5f) / 256.0f;
  // The remainder of a negative int is negative in C++, hence the second step: for i = -1 and n =
  // 8, -1 + 8 = 7.
  auto wrap = [](int i, int n) { return ((i % n) + n) % n; };
  int i0 = wrap(static_cast<int>(fi), w), i1 = wrap(static_cast<int>(fi) + 1, w);
  int j0 = wrap(static_cast<int>(fj), h), j1 = wrap(static_cast<int>(fj) + 1, h);
  for (int c = 0; c < 4; ++c)
    out[c] = (1 - a) * (1 - b) * texelAt(image, i0, j0)[c] + a * (1 - b) * texelAt(image, i1, j0)[c] +
             (1 - a) * b * texelAt(image, i0, j1)[c] + a * b * texelAt(image, i1, j1)[c];
}

// At (x/W, y/H) the sample lands on the corner of four texels and is their average,
// the wrap carrying -1 to the last column and row.  Power-of-two and other sizes.
TEST(TextureUnit, TexelCornerAveragesFourTexelsWithWrap) {
  for (auto [w, h] : {std::pair{8, 4}, std::pair{6, 5}}) {
    Image image(TexelFormat::RGBA32Float, w, h);
    fillRandom(image, 7);
    ImageView view{&image, 0, 1};
    SamplerDesc s = linearWrap();
    // Built once per image, outside the loops, and reused for every fast sample below.
    auto level = gpu::fast::makeLinearWrapLevel(image, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // For width 6, x / w * w may miss x by a rounding error. The 8-bit weights absorb it,
        // since a fraction close to 0.5 still rounds to 128/256, so exact comparison holds.
        float u = static_cast<float>(x) / w, v = static_cast<float>(y) / h;
        // Adding w - 1 instead of subtracting 1 keeps the operand non-negative: x = 0 with w = 8
        // gives column 7.
        int xm = (x + w - 1) % w, ym = (y + h - 1) % h;
        float got[4];
        gpu::sample(view, s, u, v, 0.0f, got);
        gpu::fast::Float4 quick = gpu::fast::sampleLinearWrap(level, u, v);
        for (int c = 0; c < 4; ++c) {
          float expected = 0.25f * texelAt(image, xm, ym)[c] + 0.25f * texelAt(image, x, ym)[c] +
                           0.25f * texelAt(image, xm, y)[c] + 0.25f * texelAt(image, x, y)[c];
          EXPECT_EQ(got[c], expected) << w << "x" << h << " at " << x << "," << y << " c" << c;
          EXPECT_EQ(quick[c], expected) << w << "x" << h << " at " << x << "," << y << " c" << c;
        }
      }
  }
}

// Stretching 512 x 512 over 1280 x 720 samples between texels (xb = 0.4 x - 0.5);
// the batched path must match the formula with 8-bit weights exactly.
TEST(TextureUnit, BilinearEnlargementMatchesEightBitFormula) {
  Image image(TexelFormat::RGBA32Float, 512, 512);
  fillRandom(image, 11);
  ImageView view{&image, 0, 1};
  SamplerDesc s = linearWrap();
  float u[gpu::kBatchLanes], v[gpu::kBatchLanes], out[4 * gpu::kBatchLanes];
  // Every seventh row, 103 in all, limits the run time while still varying the vertical weight.
  for (int y = 0; y < 720; y += 7) {
    for (int x0 = 0; x0 < 1280; x0 += gpu::kBatchLanes) {
      for (int lane = 0; lane < gpu::kBatchLanes; ++lane) {
        u[lane] = static_cast<float>(x0 + lane) / 1280.0f;
        v[lane] = static_cast<float>(y) / 720.0f;
      }
      gpu::sampleBatch(view, s, gpu::kBatchLanes, u, v, nullptr, nullptr, out);
      for (int lane = 0; lane < gpu::kBatchLanes; ++lane) {
        float expected[4];
        referenceBilinearWrap(image, u[lane], v[lane], expected);
        for (int c = 0; c < 4; ++c)
          ASSERT_EQ(out[c * gpu::kBatchLanes + lane], expected[c]) << "pixel " << x0 + lane << "," << y;
      }
    }
  }
}

// Point sampling of a 4 x 1 row holding 10, 11, 12, 13 at texel centres -6 .. 9.
TEST(TextureUnit, AddressModes) {
  Image image(TexelFormat::R32Float, 4, 1);
  for (int x = 0; x < 4; ++x) reinterpret_cast<float*>(image.data())[x] = 10.0f + x;
  ImageView view{&image, 0, 1};
  struct Case {
    AddressMode mode;
    const char* name;
    float expected[16];  // for texel indices -6 .. 9; -1 stands for the border colour
  } cases[] = {
      {AddressMode::Wrap, "wrap", {12, 13, 10, 11, 12, 13, 10, 11, 12, 13, 10, 11, 12, 13, 10, 11}},
      {AddressMode::Mirror, "mirror", {12, 13, 13, 12, 11, 10, 10, 11, 12, 13, 13, 12, 11, 10, 10, 11}},
      {AddressMode::Clamp, "clamp", {10, 10, 10, 10, 10, 10, 10, 11, 12, 13, 13, 13, 13, 13, 13, 13}},
      {AddressMode::Border, "border", {-1, -1, -1, -1, -1, -1, 10, 11, 12, 13, -1, -1, -1, -1, -1, -1}},
      {AddressMode::MirrorOnce, "mirror once", {13, 13, 13, 12, 11, 10, 10, 11, 12, 13, 13, 13, 13, 13, 13, 13}},
  };
  for (const auto& c : cases) {
    SamplerDesc s;
    s.addressU = s.addressV = c.mode;
    // 99 differs from every texel value, so a border read cannot be mistaken for a texel.
    s.borderColor[0] = 99.0f;
    for (int i = -6; i <= 9; ++i) {
      float rgba[4];
      // Adding 0.5 aims at the centre of texel i, away from any rounding edge; i = -6 gives u =
      // -1.375. With one row and v = 0.5, only the U addressing is exercised.
      gpu::sample(view, s, (i + 0.5f) / 4.0f, 0.5f, 0.0f, rgba);
      float expected = c.expected[i + 6] < 0 ? 99.0f : c.expected[i + 6];
      EXPECT_EQ(rgba[0], expected) << c.name << " texel " << i;
    }
  }
}

TEST(TextureUnit, BorderColourBlendsIntoLinearFiltering) {
  Image image(TexelFormat::R32Float, 2, 2);
  for (int i = 0; i < 4; ++i) reinterpret_cast<float*>(image.data())[i] = 1.0f;
  ImageView view{&image, 0, 1};
  SamplerDesc s = linearWrap();
  s.addressU = s.addressV = AddressMode::Border;
  s.borderColor[0] = 0.0f;
  float rgba[4];
  // u = 0 gives xb = -0.5, so columns -1 and 0 weigh 0.5 each. Both rows are inside and hold 1, so
  // the result is 0.5 * 0 + 0.5 * 1.
  gpu::sample(view, s, 0.0f, 0.5f, 0.0f, rgba);  // halfway between the border and column 0
  EXPECT_EQ(rgba[0], 0.5f);
  s.addressU = s.addressV = AddressMode::Clamp;
  // All four taps clamp to texel (0, 0), so no border colour may leak in.
  gpu::sample(view, s, 0.0f, 0.0f, 0.0f, rgba);
  EXPECT_EQ(rgba[0], 1.0f);
}

TEST(TextureUnit, PointFilteringAndUnnormalizedCoordinates) {
  Image image(TexelFormat::R32Float, 4, 4);
  // Texel (x, y) holds 4 * y + x, so a result names the texel it came from. The flat index relies
  // on rows being packed without padding.
  for (int i = 0; i < 16; ++i) reinterpret_cast<float*>(image.data())[i] = static_cast<float>(i);
  ImageView view{&image, 0, 1};
  SamplerDesc point;
  float rgba[4];
  // 0.74 * 4 = 2.96 and 0.26 * 4 = 1.04, both truncating to the texel that contains the point; no
  // half-texel shift applies to point filtering.
  gpu::sample(view, point, 0.74f, 0.26f, 0.0f, rgba);  // texel (2, 1)
  EXPECT_EQ(rgba[0], 6.0f);
  gpu::sample(view, point, 0.76f, 0.24f, 0.0f, rgba);  // texel (3, 0)
  EXPECT_EQ(rgba[0], 3.0f);

  SamplerDesc texelSpace;
  texelSpace.normalizedCoords = false;
  gpu::sample(view, texelSpace, 2.9f, 1.1f, 0.0f, rgba);
  EXPECT_EQ(rgba[0], 6.0f);
  texelSpace.minFilter = texelSpace.magFilter = Filter::Linear;
  // The half-texel shift applies here too: 2.0 becomes 1.5, an even blend of columns 1 and 2, and
  // 1.5 becomes 1.0, row 1 alone. That gives (5 + 6) / 2.
  gpu::sample(view, texelSpace, 2.0f, 1.5f, 0.0f, rgba);  // between texels (1, 1) and (2, 1)
  EXPECT_EQ(rgba[0], 5.5f);
}

// An 8 x 8 chain whose level k holds the value k everywhere.
struct MipChain : ::testing::Test {
  Image image{TexelFormat::R32Float, 8, 8, 0};
  void SetUp() override {
    for (int mip = 0; mip < image.mipLevels(); ++mip)
      for (int i = 0; i < image.width(mip) * image.height(mip); ++i)
        reinterpret_cast<float*>(image.data(mip))[i] = static_cast<float>(mip);
  }
  // Every level is constant, so the position is irrelevant and the result reveals the level, or
  // the blend of levels, that was read. The view asks for 8 levels although the chain ends at
  // level 3, so the sampler has to limit itself to what the image has.
  float at(const SamplerDesc& s, float lod, int mostDetailed = 0) {
    float rgba[4];
    gpu::sample(ImageView{&image, mostDetailed, 8}, s, 0.3f, 0.6f, lod, rgba);
    return rgba[0];
  }
};

// The first two derivatives form one screen-direction vector and the last two the other. Each is
// scaled by the size of the view's top level, and the lod is log2 of the longer one: 3/8 and 4/8
// on 8 texels give lengths 3 and 4, so log2(5).
TEST_F(MipChain, ComputeLodFromDerivatives) {
  ImageView view{&image, 0, 4};
  EXPECT_FLOAT_EQ(gpu::computeLod(view, 1.0f / 8, 0, 0, 1.0f / 8), 0.0f);
  EXPECT_FLOAT_EQ(gpu::computeLod(view, 2.0f / 8, 0, 0, 1.0f / 8), 1.0f);  // the larger derivative wins
  EXPECT_FLOAT_EQ(gpu::computeLod(view, 0, 0, 0, 4.0f / 8), 2.0f);
  EXPECT_FLOAT_EQ(gpu::computeLod(view, 3.0f / 8, 4.0f / 8, 0, 0), std::log2(5.0f));  // vector length
  ImageView coarser{&image, 1, 3};  // the view's own top level is 4 x 4
  EXPECT_FLOAT_EQ(gpu::computeLod(coarser, 2.0f / 8, 0, 0, 0), 0.0f);
}

// One sampler is changed step by step, so each limit or bias must be reset before the next is
// tested.
TEST_F(MipChain, LevelSelection) {
  SamplerDesc s;
  EXPECT_EQ(at(s, 1.4f), 1.0f);  // point between levels: nearest
  EXPECT_EQ(at(s, 1.6f), 2.0f);
  EXPECT_EQ(at(s, 9.0f), 3.0f);  // past the chain: the last level
  EXPECT_EQ(at(s, -3.0f), 0.0f);
  s.mipFilter = Filter::Linear;
  EXPECT_EQ(at(s, 1.5f), 1.5f);
  // Level 2 weighs 0.75 and level 3 weighs 0.25: 1.5 + 0.75 = 2.25.
  EXPECT_EQ(at(s, 2.25f), 2.25f);
  s.maxLod = 1.0f;
  EXPECT_EQ(at(s, 2.25f), 1.0f);
  s.maxLod = FLT_MAX;
  s.minLod = 2.0f;
  EXPECT_EQ(at(s, 0.0f), 2.0f);
  s.minLod = 0.0f;
  s.mipLodBias = 1.0f;
  // The bias is added before the levels are chosen: 0.5 + 1.0 blends levels 1 and 2 evenly.
  EXPECT_EQ(at(s, 0.5f), 1.5f);
  s.mipLodBias = 0.0f;
  EXPECT_EQ(at(s, 0.0f, 2), 2.0f);  // relative to the view's most detailed level
  EXPECT_EQ(at(s, 5.0f, 2), 3.0f);
}

TEST(TextureUnit, NullViewAndLoadOutOfRangeReadZero) {
  // Starting from ones shows that the zeros are really written and not left over.
  float rgba[4] = {1, 1, 1, 1};
  gpu::sample(ImageView{}, linearWrap(), 0.5f, 0.5f, 0.0f, rgba);
  for (float c : rgba) EXPECT_EQ(c, 0.0f);

  Image image(TexelFormat::RGBA8Unorm, 2, 2);
  image.data()[4 * 3] = 255;  // texel (1, 1) red
  ImageView view{&image, 0, 1};
  gpu::load(view, 1, 1, 0, rgba);
  EXPECT_EQ(rgba[0], 1.0f);
  for (auto [x, y, mip] : {std::tuple{2, 0, 0}, std::tuple{0, -1, 0}, std::tuple{0, 0, 1}}) {
    rgba[0] = 1;
    gpu::load(view, x, y, mip, rgba);
    EXPECT_EQ(rgba[0], 0.0f) << x << "," << y << " mip " << mip;
  }
  gpu::load(ImageView{}, 0, 0, 0, rgba);
  EXPECT_EQ(rgba[3], 0.0f);
}

// The batched path must give what the scalar path gives, lane for lane, in the
// specialised case and in the general one, and leave masked lanes alone.
TEST(TextureUnit, BatchEqualsScalarLaneForLane) {
  Image rgba32(TexelFormat::RGBA32Float, 16, 8, 0), rgba32odd(TexelFormat::RGBA32Float, 10, 7);
  Image rgba8(TexelFormat::RGBA8Unorm, 16, 16);
  fillRandom(rgba32, 3);
  fillRandom(rgba32odd, 4);
  // 97 is odd, so any 256 consecutive bytes take each value from 0 to 255 once.
  for (size_t i = 0; i < rgba8.byteSize(); ++i) rgba8.data()[i] = static_cast<uint8_t>(i * 97);
  struct Case {
    const char* name;
    Image* image;
    int mips;
    SamplerDesc sampler;
  };
  SamplerDesc mirrorPoint;
  mirrorPoint.addressU = mirrorPoint.addressV = AddressMode::Mirror;
  SamplerDesc trilinear = linearWrap();
  Case cases[] = {{"linear wrap rgba32", &rgba32, 1, linearWrap()},
                  {"linear wrap odd size", &rgba32odd, 1, linearWrap()},
                  {"trilinear chain", &rgba32, 4, trilinear},
                  {"mirror point rgba8", &rgba8, 1, mirrorPoint}};
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> coord(-2.5f, 2.5f), lodDist(-1.0f, 3.0f);
  for (auto& c : cases) {
    float u[gpu::kBatchLanes], v[gpu::kBatchLanes], lod[gpu::kBatchLanes];
    uint8_t mask[gpu::kBatchLanes];
    for (int lane = 0; lane < gpu::kBatchLanes; ++lane) {
      u[lane] = coord(rng);
      v[lane] = coord(rng);
      lod[lane] = lodDist(rng);
      // Switches off lanes 0, 5, 10 and so on, mixing active and masked lanes within a batch.
      mask[lane] = lane % 5 != 0;
    }
    // The images hold values from 0 to 1, so -7 can only mean that a lane was not written.
    std::vector<float> out(4 * gpu::kBatchLanes, -7.0f);
    ImageView view{c.image, 0, c.mips};
    // The count stops three lanes short, so the tail must stay untouched even where its mask is
    // set. The channel stride remains kBatchLanes, not the count.
    gpu::sampleBatch(view, c.sampler, gpu::kBatchLanes - 3, u, v, lod, mask, out.data());
    for (int lane = 0; lane < gpu::kBatchLanes; ++lane) {
      float expected[4];
      gpu::sample(view, c.sampler, u[lane], v[lane], lod[lane], expected);
      for (int ch = 0; ch < 4; ++ch) {
        float got = out[ch * gpu::kBatchLanes + lane];
        if (lane >= gpu::kBatchLanes - 3 || !mask[lane])
          EXPECT_EQ(got, -7.0f) << c.name << " lane " << lane << " was written";
        else
          EXPECT_EQ(got, expected[ch]) << c.name << " lane " << lane << " c" << ch;
      }
    }
  }
}

TEST(TextureUnit, NonFiniteCoordinatesStayInsideTheImage) {
  Image image(TexelFormat::RGBA32Float, 4, 4);
  fillRandom(image, 9);
  ImageView view{&image, 0, 1};
  // 3e38 is finite but overflows to infinity once scaled by the width of 4, and 1e30 stays finite
  // yet is far beyond the range of int. Converting such values directly to a texel index would be
  // undefined.
  float u[4] = {NAN, INFINITY, -INFINITY, 3e38f}, v[4] = {0.5f, NAN, 1e30f, -3e38f};
  float out[4 * gpu::kBatchLanes];
  gpu::sampleBatch(view, linearWrap(), 4, u, v, nullptr, nullptr, out);
  // Only the first channel of the four requested lanes is examined; the rest of out is never
  // initialised by the test.
  for (int lane = 0; lane < 4; ++lane) EXPECT_TRUE(std::isfinite(out[lane])) << lane;
  SamplerDesc clamp;
  float rgba[4];
  gpu::sample(view, clamp, INFINITY, NAN, 0.0f, rgba);
  EXPECT_TRUE(std::isfinite(rgba[0]));
}

}  // namespace
