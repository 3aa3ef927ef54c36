// Files loaded into textures of the real software-GPU device, read back through
// a staging copy: every level holds exactly the texels the file describes.
#include <d3dx11.h>

#include <gtest/gtest.h>

#include "image_files.h"

namespace {

using namespace d3dx_test;

// Creates a device and context for each test and gives the tests readLevels, which turns a texture
// back into plain bytes for comparison.
class DeviceReadback : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                                nullptr, &context),
              S_OK);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when these pointers may still be null.
    if (context) context->Release();
    if (device) device->Release();
  }

  // Each level's texels, rows tightly packed.
  std::vector<Bytes> readLevels(ID3D11Resource* resource, UINT bytesPerTexel) {
    // Starting from the source's own description keeps size, format and level count equal, as
    // CopyResource requires. Only usage, binding, CPU access and misc flags change, because a
    // staging texture cannot be bound.
    D3D11_TEXTURE2D_DESC desc;
    static_cast<ID3D11Texture2D*>(resource)->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    std::vector<Bytes> levels;
    if (device->CreateTexture2D(&desc, nullptr, &staging) != S_OK) {
      // ASSERT macros cannot be used in a function that returns a value, so the failure is
      // recorded and the empty result makes the caller's comparison fail too.
      ADD_FAILURE() << "no staging texture";
      return levels;
    }
    context->CopyResource(staging, resource);
    UINT width = desc.Width, height = desc.Height;
    for (UINT level = 0; level < desc.MipLevels; ++level) {
      D3D11_MAPPED_SUBRESOURCE mapped;
      // With a single array slice, the subresource index equals the mip level.
      EXPECT_EQ(context->Map(staging, level, D3D11_MAP_READ, 0, &mapped), S_OK);
      Bytes texels;
      for (UINT y = 0; y < height; ++y) {
        // RowPitch may be larger than the texel row, so rows are located by pitch but copied at
        // width * bytesPerTexel: 12 bytes for three RGBA texels.
        const auto* row = static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch;
        texels.insert(texels.end(), row, row + size_t(width) * bytesPerTexel);
      }
      context->Unmap(staging, level);
      levels.push_back(texels);
      // Sides halve, rounding down, and stop at 1, so 3 x 2 is followed by 1 x 1.
      width = width > 1 ? width / 2 : 1;
      height = height > 1 ? height / 2 : 1;
    }
    staging->Release();
    return levels;
  }

  TempDir dir;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
};

TEST_F(DeviceReadback, PngTexelsAndMipChain) {
  const Bytes rgba = {10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 0, 11, 21, 31, 1, 41, 51, 61, 2, 71, 81, 91, 3};
  std::vector<wchar_t> path = widePath(dir.write("Grid.png", makePng(3, 2, rgba)));
  ID3D11Resource* texture = nullptr;
  ASSERT_EQ(D3DX11CreateTextureFromFileW(device, path.data(), nullptr, nullptr, &texture, nullptr), S_OK);
  std::vector<Bytes> levels = readLevels(texture, 4);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0], rgba);
  // The mean of the top-left 2 x 2 block, rounded: red is (10+40+11+41+2)/4 = 26 and alpha
  // (255+128+1+2+2)/4 = 97. The third column does not contribute.
  EXPECT_EQ(levels[1], (Bytes{26, 36, 46, 97}));
  texture->Release();
}

TEST_F(DeviceReadback, DdsThroughAShaderResourceView) {
  struct Case {
    const char* name;
    Bytes file;
    UINT bytesPerTexel;
    DXGI_FORMAT format;
    std::vector<Bytes> levels;
  };
  // The second RGBA level is deliberately not the average of the first, whose red mean would be 7.
  // Finding 9 shows that the file's own level was used and not a generated one.
  const Case cases[] = {
      {"RGBA with mips", makeDds(2, 2, 2, kDdsRgba, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 9, 9, 9, 9}),
       4, DXGI_FORMAT_R8G8B8A8_UNORM,
       {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {9, 9, 9, 9}}},
      {"A8", makeDds(4, 2, 1, kDdsA8, {0, 64, 128, 255, 1, 2, 3, 4}), 1, DXGI_FORMAT_A8_UNORM,
       {{0, 64, 128, 255, 1, 2, 3, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<wchar_t> path = widePath(dir.write("font.dds", c.file));
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(D3DX11CreateShaderResourceViewFromFileW(device, path.data(), nullptr, nullptr, &view, nullptr), S_OK);
    ID3D11Resource* texture = nullptr;
    // GetResource adds a reference, so the texture is released separately from the view.
    view->GetResource(&texture);
    ASSERT_NE(texture, nullptr);
    D3D11_TEXTURE2D_DESC desc;
    static_cast<ID3D11Texture2D*>(texture)->GetDesc(&desc);
    EXPECT_EQ(desc.Format, c.format);
    EXPECT_EQ(readLevels(texture, c.bytesPerTexel), c.levels);
    texture->Release();
    view->Release();
  }
}

}  // namespace
