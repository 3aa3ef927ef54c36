// The compiled effect format: round trip, and rejection of damaged images.
#include <gtest/gtest.h>

#include <random>

#include "effects/effect_format.h"

namespace {

// Builds a small effect by hand, turns it into an image and checks what the parser makes of it.
// The round trip compares selected fields after parsing, and the other tests cut or flip bytes in
// the same image. All of them start from this function, whose objects refer to each other by
// index: the sampler variable points to state 0, the pass to blend state 1 and to shaders 0 and 1.
// Reordering a list here therefore means changing those indices too.
fx::EffectData sampleEffect() {
  fx::EffectData e;
  e.shaders = {{1, 2, 3, 4, 5}, {9, 8, 7}};
  fx::StateObject sampler;
  sampler.name = "LinearWrap";
  sampler.kind = fx::StateKind::Sampler;
  sampler.sampler.addressU = 1;
  fx::StateObject blend;
  blend.name = "Alpha";
  blend.kind = fx::StateKind::Blend;
  blend.blend.renderTarget[0].blendEnable = 1;
  e.states = {sampler, blend};
  fx::Variable v;
  v.name = "World";
  v.rows = v.columns = 4;
  v.byteSize = 64;
  fx::Variable s;
  s.name = "LinearWrap";
  s.kind = fx::VariableKind::Sampler;
  s.samplerState = 0;
  e.variables = {v, s};
  fx::Technique t;
  t.name = "Draw";
  fx::Pass p;
  p.name = "P0";
  p.shader[fx::kVertexStage] = 0;
  p.shader[fx::kPixelStage] = 1;
  p.setsShader = 7;
  p.blendState = 1;
  p.rasterizerState = fx::kStateDefault;
  t.passes = {p};
  e.techniques = {t};
  return e;
}

TEST(EffectFormat, RoundTrips) {
  std::vector<uint8_t> image = fx::serializeEffect(sampleEffect());
  fx::EffectData back;
  std::string error;
  ASSERT_TRUE(fx::parseEffect(image.data(), image.size(), back, error)) << error;
  EXPECT_EQ(back.shaders, sampleEffect().shaders);
  ASSERT_EQ(back.states.size(), 2u);
  EXPECT_EQ(back.states[0].sampler.addressU, 1u);
  EXPECT_EQ(back.states[1].blend.renderTarget[0].blendEnable, 1u);
  EXPECT_EQ(back.variables[0].name, "World");
  EXPECT_EQ(back.variables[1].samplerState, 0);
  EXPECT_EQ(back.techniques[0].passes[0].shader[fx::kPixelStage], 1);
  // kStateDefault is stored where other passes hold a state index, so it has to come back
  // unchanged and not be taken for an index.
  EXPECT_EQ(back.techniques[0].passes[0].rasterizerState, fx::kStateDefault);
}

TEST(EffectFormat, RejectsDamagedImages) {
  std::vector<uint8_t> image = fx::serializeEffect(sampleEffect());
  fx::EffectData out;
  std::string error;
  // Eight bytes end before the checksum word, so the header itself is incomplete.
  EXPECT_FALSE(fx::parseEffect(image.data(), 8, out, error));
  // The header still gives the full length while the last four bytes are gone.
  EXPECT_FALSE(fx::parseEffect(image.data(), image.size() - 4, out, error));
  std::vector<uint8_t> flipped = image;
  // Flips one bit in the middle and leaves the length and the start intact, so the error must name
  // the checksum.
  flipped[image.size() / 2] ^= 0x40;
  EXPECT_FALSE(fx::parseEffect(flipped.data(), flipped.size(), out, error));
  EXPECT_NE(error.find("checksum"), std::string::npos) << error;
  std::vector<uint8_t> badMagic = image;
  badMagic[0] ^= 1;
  EXPECT_FALSE(fx::parseEffect(badMagic.data(), badMagic.size(), out, error));
  // A null pointer with a non-zero size has to be refused before anything is read.
  EXPECT_FALSE(fx::parseEffect(nullptr, 100, out, error));
}

TEST(EffectFormat, ManyMutationsNeverCrash) {
  std::vector<uint8_t> image = fx::serializeEffect(sampleEffect());
  // The fixed seed makes each run try the same mutations, so a crash can be repeated.
  std::mt19937 random(1234);
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint8_t> m = image;
    // The + 1 allows a cut at the full size, which removes nothing, as well as at 0, which leaves
    // an empty image. The empty case is why the flips below check before taking a remainder by the
    // size.
    size_t cut = random() % (m.size() + 1);
    if (i % 3 == 0) m.resize(cut);
    // Flips one to four single bits, depending on i, so images that were not cut are damaged too.
    for (int k = 0; k < 1 + i % 4; ++k)
      if (!m.empty()) m[random() % m.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
    fx::EffectData out;
    std::string error;
    if (fx::parseEffect(m.data(), m.size(), out, error)) ++accepted;
  }
  // The checksum rejects nearly every mutation; the point is that none crashed.
  EXPECT_LT(accepted, 20000);
}

}  // namespace
