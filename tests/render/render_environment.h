// One software-GPU device for the whole test program, set into the AppWindow as
// the entry would, with the geometry batch and the effect library brought up
// from the run folder's Shader/ files (the tests run in the run folder).
#pragma once

#include <d3d11.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/app_window.h"
#include "gpu/core/image.h"

class RenderEnvironment : public testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

// A texture with render-target and shader-resource views, for pixel tests.
struct TestTarget {
  ID3D11Texture2D* texture = nullptr;
  ID3D11RenderTargetView* rtv = nullptr;
  ID3D11ShaderResourceView* srv = nullptr;
  int width = 0, height = 0;

  TestTarget(int width, int height, DXGI_FORMAT format, const void* texels = nullptr, UINT rowPitch = 0);
  ~TestTarget();
  TestTarget(const TestTarget&) = delete;
  TestTarget& operator=(const TestTarget&) = delete;

  const gpu::Image& image() const;
  // RGBA of texel (x, y) as floats (unorm formats decoded).
  void texel(int x, int y, float rgba[4]) const;
  void bindAsTarget() const;  // OMSetRenderTargets + a viewport of the whole target
};

// Binds nothing but the given target, and the fixed states the frame uses.
void resetPipeline();
