// D3DX11CreateEffectFromMemory on the real compiled effect, intact and damaged.
// Damaged images get their size and checksum re-stamped, so that the loader's
// deeper validation (tables, indices, enumerations, shader containers) is what
// has to reject them: each is refused or loaded, never a crash or a bad read.
#include <gtest/gtest.h>

#include <d3d11.h>
#include <d3dx11effect.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace {

// Loads the built effect from disk, damages copies of it and passes them to the public D3DX11
// entry point on a real device. SetUp makes the device and reads the image, so the tests depend on
// the working folder. The damage test repairs the header of each copy after changing its body,
// which carries it past the size and checksum tests. TearDown then releases the device and expects
// no references to remain, so every effect a test creates has to be released first.
std::vector<uint8_t> readEffect() {
  std::ifstream in("Shader/Effect.fxo", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the size at byte 8 and an FNV-1a hash at byte 12. The hash covers the bytes from 16 on,
// so writing these two words does not alter it. An image too short for the header is left as it
// is.
void restamp(std::vector<uint8_t>& image) {
  if (image.size() < 16) return;
  uint32_t size = static_cast<uint32_t>(image.size()), h = 2166136261u;
  for (size_t i = 16; i < image.size(); ++i) h = (h ^ image[i]) * 16777619u;
  std::memcpy(image.data() + 8, &size, 4);
  std::memcpy(image.data() + 12, &h, 4);
}

class EffectLoad : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                &device_, nullptr, nullptr),
              S_OK);
    image_ = readEffect();
    ASSERT_GT(image_.size(), 16u) << "run in the run folder, beside Shader/Effect.fxo";
  }
  void TearDown() override {
    // The device may be null if SetUp failed. Otherwise a count above 0 means that something made
    // from it is still alive.
    if (device_) {
      EXPECT_EQ(device_->Release(), 0u) << "an effect leaked device objects";
    }
  }
  ID3D11Device* device_ = nullptr;
  std::vector<uint8_t> image_;
};

TEST_F(EffectLoad, TheBuiltEffectLoads) {
  ID3DX11Effect* effect = nullptr;
  ASSERT_EQ(D3DX11CreateEffectFromMemory(image_.data(), image_.size(), 0, device_, &effect), S_OK);
  EXPECT_TRUE(effect->GetTechniqueByName("TextureD")->IsValid());
  EXPECT_FALSE(effect->GetTechniqueByName("NoSuchTechnique")->IsValid());
  // A lookup that finds nothing returns an object that reports itself invalid, not a null pointer,
  // so calls can be chained without checks in between.
  EXPECT_FALSE(effect->GetVariableByName("NoSuchVariable")->AsMatrix()->IsValid());
  EXPECT_EQ(effect->GetVariableByName("NoSuchVariable")->AsVector()->SetFloatVector(nullptr), E_FAIL);
  EXPECT_EQ(effect->Release(), 0u);
}

TEST_F(EffectLoad, BadArgumentsFailWithNoEffect) {
  // Starts as a non-null value so that the first refusal must be what sets it to null.
  ID3DX11Effect* effect = reinterpret_cast<ID3DX11Effect*>(1);
  EXPECT_NE(D3DX11CreateEffectFromMemory(nullptr, 100, 0, device_, &effect), S_OK);
  EXPECT_EQ(effect, nullptr);
  EXPECT_NE(D3DX11CreateEffectFromMemory(image_.data(), image_.size(), 0, nullptr, &effect), S_OK);
  EXPECT_NE(D3DX11CreateEffectFromMemory(image_.data(), image_.size(), 1, device_, &effect), S_OK);
  // The data is one byte shorter than the size recorded in its header.
  EXPECT_NE(D3DX11CreateEffectFromMemory(image_.data(), image_.size() - 1, 0, device_, &effect), S_OK);
  EXPECT_EQ(effect, nullptr);
}

TEST_F(EffectLoad, DamagedImagesAreRefusedOrLoadedNeverTrusted) {
  std::mt19937 random(99);
  int loaded = 0, refused = 0;
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> m = image_;
    if (i % 4 == 0) m.resize(16 + random() % (m.size() - 16));
    const int flips = 1 + i % 3;
    for (int k = 0; k < flips; ++k) {
      size_t at = 16 + random() % (m.size() - 16);
      m[at] ^= static_cast<uint8_t>(1u << (random() % 8));
    }
    // Has to follow both the cut and the flips, because each changes what the size and hash must
    // be.
    restamp(m);
    ID3DX11Effect* effect = nullptr;
    if (D3DX11CreateEffectFromMemory(m.data(), m.size(), 0, device_, &effect) == S_OK) {
      ASSERT_NE(effect, nullptr);
      ++loaded;
      // The damage may have removed or renamed this technique, so the chain relies on invalid
      // objects being callable. The answer does not matter, only that the calls return.
      effect->GetTechniqueByName("TextureD")->GetPassByIndex(0)->IsValid();
      effect->Release();
    } else {
      ASSERT_EQ(effect, nullptr);
      ++refused;
    }
  }
  // Some images must be refused, but none has to load, since a harmless flip is a matter of
  // chance.
  EXPECT_GT(refused, 0);
  EXPECT_EQ(loaded + refused, 3000);
}

}  // namespace
