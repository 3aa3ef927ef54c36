// The program brought up as its entry does, once for the whole test program: the
// window and device (on SDL's dummy video driver), the CUDA binding, the geometry
// batch, the effect library, the font and the input devices, from the run
// folder's Shader/ and Media/ files (the tests run in the run folder).  Each test
// then sets up its own Scene and drives frames by setting key bits directly.
#pragma once

#include <d3d11.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <cuda_runtime.h>

#include "scene/scene.h"

class ProgramEnvironment : public testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

// One RGBA float texel per entry, rows top to bottom.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<float> texels;  // 4 x width x height

  const float* at(int x, int y) const { return &texels[(size_t(y) * width + size_t(x)) * 4]; }
  float* at(int x, int y) { return &texels[(size_t(y) * width + size_t(x)) * 4]; }
  bool operator==(const Picture&) const = default;
};

// Read-backs through the layer's storage: a texture's level 0 decoded to floats,
// a CUDA array's texels, a pitched float4 buffer.
Picture pictureOfTexture(ID3D11Texture2D* texture);
Picture pictureOfArray(const cudaArray* array);
Picture pictureOfPitched(const void* devicePointer, size_t pitch, int width, int height);
// Replaces a 512 x 512 float4 texture's texels (UpdateSubresource).
void loadTexture(ID3D11Texture2D* texture, const Picture& picture);

// Keys as the frame reads them: bit 7 of the key's byte in keyState.
struct Keys {
  bool space = false;
  bool enter = false;
};

// A set-up Scene with frameCounter back at 0 and no key held; torn down after.
class SceneTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // One frame with these keys held.
  void runFrame(Keys keys);

  Scene scene;
};
