// Render textures: creation flags, the viewport, loading from a file, release,
// and a texture rendered into and shown through "t0".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/effect_library.h"
#include "render/geometry_batch.h"
#include "render/render_texture.h"
#include "render_environment.h"

namespace {

// The expected bind flags are written as numbers: 0x28 is render target (0x20) plus shader
// resource (0x8). An extra flag is added to these, so 0x80 gives 0xA8.
struct CreateCase {
  const char* name;
  int mipLevels;
  uint32_t extraBindFlags;
  UINT expectedBindFlags;
  UINT expectedMisc;
};

class RenderTextureCreate : public testing::TestWithParam<CreateCase> {};

TEST_P(RenderTextureCreate, SetsBindAndMiscFlags) {
  const CreateCase& c = GetParam();
  RenderTexture t;
  t.create(64, 32, DXGI_FORMAT_R32G32B32A32_FLOAT, nullptr, c.mipLevels, c.extraBindFlags);
  ASSERT_NE(t.texture, nullptr);
  // The flags are read back from the device's texture as well as from the description
  // RenderTexture keeps, so the two can't drift apart unnoticed.
  D3D11_TEXTURE2D_DESC desc{};
  t.texture->GetDesc(&desc);
  EXPECT_EQ(desc.BindFlags, c.expectedBindFlags);
  EXPECT_EQ(desc.MiscFlags, c.expectedMisc);
  EXPECT_EQ(t.desc.BindFlags, c.expectedBindFlags);
  EXPECT_NE(t.renderTargetView, nullptr);
  EXPECT_NE(t.shaderResourceView, nullptr);
  EXPECT_EQ(t.width, 64);
  EXPECT_EQ(t.height, 32);
  t.release();
}

// Asking for more than one mip level must also set the generate-mips flag, without which Direct3D
// won't fill the lower levels from the top one.
INSTANTIATE_TEST_SUITE_P(Cases, RenderTextureCreate,
                         testing::Values(CreateCase{"OneLevel", 1, 0, 0x28, 0},
                                         CreateCase{"ExtraBindFlag", 1, 0x80, 0xA8, 0},
                                         CreateCase{"MipChainGeneratesMips", 3, 0, 0x28,
                                                    D3D11_RESOURCE_MISC_GENERATE_MIPS}),
                         [](const testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.name); });

TEST(RenderTexture, ViewportCoversTheTexture) {
  RenderTexture t;
  t.create(512, 512, DXGI_FORMAT_R32G32B32A32_FLOAT, nullptr, 1, 0);
  t.setViewport();
  // RSGetViewports reads the count as the room in the array and writes back how many viewports it
  // returned.
  UINT count = 1;
  D3D11_VIEWPORT viewport{};
  appWindow.context->RSGetViewports(&count, &viewport);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(viewport.TopLeftX, 0.0f);
  EXPECT_EQ(viewport.TopLeftY, 0.0f);
  EXPECT_EQ(viewport.Width, 512.0f);
  EXPECT_EQ(viewport.Height, 512.0f);
  EXPECT_EQ(viewport.MinDepth, 0.0f);
  EXPECT_EQ(viewport.MaxDepth, 1.0f);
  t.release();
}

// Release has to set the pointers to null. A second call would otherwise release the same COM
// objects again.
TEST(RenderTexture, ReleaseIsSafeOnAnEmptyTextureAndTwice) {
  RenderTexture empty;
  empty.release();
  RenderTexture t;
  t.create(4, 4, DXGI_FORMAT_R32G32B32A32_FLOAT, nullptr, 1, 0);
  t.release();
  t.release();
  EXPECT_EQ(t.texture, nullptr);
  EXPECT_EQ(t.renderTargetView, nullptr);
  EXPECT_EQ(t.shaderResourceView, nullptr);
}

// A texture loaded from a file is only read from, so it has a shader view but no render target
// view. Its size, format and mip count come from the loaded texture, not from the caller.
TEST(RenderTexture, FileTextureReadsItsDescriptionBack) {
  RenderTexture grid;
  grid.createFromFile(ByteString("Media/Grid.png"));
  ASSERT_NE(grid.texture, nullptr);
  EXPECT_EQ(grid.renderTargetView, nullptr);
  EXPECT_NE(grid.shaderResourceView, nullptr);
  EXPECT_GT(grid.width, 0);
  EXPECT_EQ(grid.format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(grid.desc.Width, UINT(grid.width));
  EXPECT_GE(grid.mipLevels, 1);
  grid.release();
}

TEST(RenderTexture, MissingFileLeavesEverythingNull) {
  RenderTexture missing;
  missing.createFromFile(ByteString("Media/NoSuchImage.png"));
  EXPECT_EQ(missing.texture, nullptr);
  EXPECT_EQ(missing.shaderResourceView, nullptr);
  missing.bindToVariable("t0");  // a null view: harmless
  missing.release();
}

// Sends the picture through two draws, source to middle and middle to shown, so an error in
// rendering into the texture or in reading from it shows up in the final texels.
TEST(RenderTexture, RenderedTextureShowsThroughT0) {
  // Render a known picture into a render texture with "Texture", then show it
  // on a same-size target with "TextureL".
  const int n = 16;
  std::vector<float> texels(size_t(n) * n * 4);
  // Red encodes the column and green the row, so a flipped or transposed picture fails. For i =
  // 37, column 5 and row 2, red is 5/16 = 0.3125 and green 2/16 = 0.125, both exact in a float.
  for (int i = 0; i < n * n; ++i) {
    texels[i * 4 + 0] = float(i % n) / n;
    texels[i * 4 + 1] = float(i / n) / n;
    texels[i * 4 + 2] = 0.5f;
    texels[i * 4 + 3] = 1;
  }
  TestTarget source(n, n, DXGI_FORMAT_R32G32B32A32_FLOAT, texels.data(), n * 16);
  RenderTexture middle;
  middle.create(n, n, DXGI_FORMAT_R32G32B32A32_FLOAT, nullptr, 1, 0);
  TestTarget shown(n, n, DXGI_FORMAT_R32G32B32A32_FLOAT);

  resetPipeline();
  middle.setViewport();
  appWindow.context->OMSetRenderTargets(1, &middle.renderTargetView, nullptr);
  effectLibrary.current()->GetVariableByName("t0")->AsShaderResource()->SetResource(source.srv);
  effectLibrary.applyTechnique("Texture");
  geometryBatch.drawStored(int32_t(geometryBatch.fullScreenTriangle), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);

  // Replaces middle as the render target before it is bound for reading. Direct3D doesn't let a
  // texture be output and shader input at once and would bind null instead.
  shown.bindAsTarget();
  middle.bindToVariable("t0");
  effectLibrary.applyTechnique("TextureL");
  geometryBatch.drawStored(int32_t(geometryBatch.fullScreenTriangle), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  // Takes middle's view out of the shared effect before middle is released below.
  effectLibrary.current()->GetVariableByName("t0")->AsShaderResource()->SetResource(nullptr);

  // At equal sizes each pixel centre falls on a texel centre, so the picture should arrive
  // unchanged apart from rounding.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      float c[4];
      shown.texel(x, y, c);
      EXPECT_NEAR(c[0], texels[(y * n + x) * 4 + 0], 1e-6) << x << "," << y;
      EXPECT_NEAR(c[1], texels[(y * n + x) * 4 + 1], 1e-6) << x << "," << y;
    }
  middle.release();
}

}  // namespace
