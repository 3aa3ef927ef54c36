// D3DX11CreateTextureFromFileW and D3DX11CreateShaderResourceViewFromFileW over
// a recording device: what reaches the device, the results, and that a failure
// leaves null outputs and nothing alive.
#include <d3dx11.h>

#include <gtest/gtest.h>

#include "fake_device.h"
#include "image_files.h"

namespace {

using namespace d3dx_test;

// Outputs start as this, so a call that forgets to clear them is caught.
ID3D11Resource* const kStaleResource = reinterpret_cast<ID3D11Resource*>(0x1);
ID3D11ShaderResourceView* const kStaleView = reinterpret_cast<ID3D11ShaderResourceView*>(0x1);

// Two rows of three RGBA texels. The odd width and the differing alpha values make the smaller
// level's result depend on which texels are averaged and how they are rounded.
const Bytes kRgba3x2 = {10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 0,
                        11, 21, 31, 1,   41, 51, 61, 2,   71, 81, 91, 3};

// Each test gets its own directory and device, but the count of live objects is static and shared,
// so it is reset before a test and must be back at zero after it. A test therefore has to release
// whatever it was given before it ends.
class TextureFromFile : public testing::Test {
 protected:
  void SetUp() override { FakeDevice::liveObjects = 0; }
  void TearDown() override { EXPECT_EQ(FakeDevice::liveObjects, 0) << "objects leaked"; }

  TempDir dir;
  FakeDevice device;
};

TEST_F(TextureFromFile, PngReachesTheDeviceWithEveryLevel) {
  std::vector<wchar_t> path = widePath(dir.write("Grid.png", makePng(3, 2, kRgba3x2)));
  ID3D11Resource* texture = kStaleResource;
  // Starts as a failure, so the S_OK expected below must have been written by the call.
  HRESULT result = E_FAIL;
  ASSERT_EQ(D3DX11CreateTextureFromFileW(&device, path.data(), nullptr, nullptr, &texture, &result), S_OK);
  EXPECT_EQ(result, S_OK);
  ASSERT_NE(texture, nullptr);

  const D3D11_TEXTURE2D_DESC& desc = device.lastDesc;
  EXPECT_EQ(desc.Width, 3u);
  EXPECT_EQ(desc.Height, 2u);
  // 3 x 2 halves to 1 x 1, rounding down, so the full chain has two levels.
  EXPECT_EQ(desc.MipLevels, 2u);
  EXPECT_EQ(desc.ArraySize, 1u);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(desc.SampleDesc.Count, 1u);
  EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
  EXPECT_EQ(desc.BindFlags, UINT(D3D11_BIND_SHADER_RESOURCE));
  EXPECT_EQ(desc.CPUAccessFlags, 0u);
  EXPECT_EQ(desc.MiscFlags, 0u);
  ASSERT_EQ(device.lastLevels.size(), 2u);
  EXPECT_EQ(device.lastLevels[0].pitch, 12u);
  EXPECT_EQ(device.lastLevels[0].bytes, kRgba3x2);
  EXPECT_EQ(device.lastLevels[1].pitch, 4u);
  // The mean of the left 2 x 2 block, with halves rounded up; the third column does not count. Red
  // is (10 + 40 + 11 + 41) / 4 = 25.5, which becomes 26, and alpha is (255 + 128 + 1 + 2) / 4 =
  // 96.5, which becomes 97.
  EXPECT_EQ(device.lastLevels[1].bytes, (Bytes{26, 36, 46, 97}));

  // The object is a 2-D texture, as the program reads it.
  D3D11_TEXTURE2D_DESC readBack;
  static_cast<ID3D11Texture2D*>(texture)->GetDesc(&readBack);
  EXPECT_EQ(readBack.Width, 3u);
  texture->Release();
}

TEST_F(TextureFromFile, DdsKeepsItsFormatAndLevels) {
  // Seven one-byte texels fill the levels 4 x 1, 2 x 1 and 1 x 1 exactly: 4 + 2 + 1. The height
  // stays at 1 while the width halves.
  std::vector<wchar_t> path = widePath(dir.write("font.dds", makeDds(4, 1, 3, kDdsA8, {1, 2, 3, 4, 5, 6, 7})));
  ID3D11ShaderResourceView* view = kStaleView;
  ASSERT_EQ(D3DX11CreateShaderResourceViewFromFileW(&device, path.data(), nullptr, nullptr, &view, nullptr), S_OK);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(device.lastDesc.Format, DXGI_FORMAT_A8_UNORM);
  EXPECT_EQ(device.lastDesc.MipLevels, 3u);
  ASSERT_EQ(device.lastLevels.size(), 3u);
  EXPECT_EQ(device.lastLevels[0].bytes, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(device.lastLevels[1].bytes, (Bytes{5, 6}));
  EXPECT_EQ(device.lastLevels[2].bytes, (Bytes{7}));
  // The view holds the only reference to its texture.
  EXPECT_EQ(FakeDevice::liveObjects, 2);
  // Only the view is released here; the zero count checked in TearDown shows that its texture went
  // with it.
  view->Release();
}

TEST_F(TextureFromFile, FailuresLeaveNullOutputsAndNothingAlive) {
  Bytes png = makePng(3, 2, kRgba3x2);
  std::string good = dir.write("good.png", png);
  std::string truncated = dir.write("cut.png", Bytes(png.begin(), png.begin() + png.size() / 2));
  // Eight bytes are exactly one 4 x 4 DXT1 block, so the file has its full length and the refusal
  // must come from the format.
  std::string corrupt = dir.write("bad.dds", makeDds(4, 4, 1, kDdsDxt1, Bytes(8, 0)));
  std::string empty = dir.write("empty.png", {});
  // The two pointers only have to be non-null. An int is far too small for the load information,
  // so the call must refuse it without reading through it.
  int dummy = 0;
  auto* loadInfo = reinterpret_cast<D3DX11_IMAGE_LOAD_INFO*>(&dummy);
  auto* pump = reinterpret_cast<ID3DX11ThreadPump*>(&dummy);
  struct Case {
    const char* name;
    std::string path;  // empty: a null path
    bool withDevice;
    D3DX11_IMAGE_LOAD_INFO* loadInfo;
    ID3DX11ThreadPump* pump;
    // What the fake device answers when asked to create a texture or a view; S_OK lets the
    // creation go ahead.
    HRESULT textureResult, viewResult;
    HRESULT expected;
  };
  const Case cases[] = {
      {"missing file", dir.path() + "/missing.png", true, nullptr, nullptr, S_OK, S_OK, D3D11_ERROR_FILE_NOT_FOUND},
      {"a directory", dir.path(), true, nullptr, nullptr, S_OK, S_OK, D3D11_ERROR_FILE_NOT_FOUND},
      {"empty file", empty, true, nullptr, nullptr, S_OK, S_OK, E_FAIL},
      {"truncated PNG", truncated, true, nullptr, nullptr, S_OK, S_OK, E_FAIL},
      {"unsupported DDS", corrupt, true, nullptr, nullptr, S_OK, S_OK, E_FAIL},
      {"load information", good, true, loadInfo, nullptr, S_OK, S_OK, E_NOTIMPL},
      {"thread pump", good, true, nullptr, pump, S_OK, S_OK, E_NOTIMPL},
      {"no device", good, false, nullptr, nullptr, S_OK, S_OK, E_INVALIDARG},
      {"no path", "", true, nullptr, nullptr, S_OK, S_OK, E_INVALIDARG},
      {"device refuses the texture", good, true, nullptr, nullptr, E_OUTOFMEMORY, S_OK, E_OUTOFMEMORY},
      {"device refuses the view", good, true, nullptr, nullptr, S_OK, E_OUTOFMEMORY, E_OUTOFMEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both answers are set for every case, so a refusal from one row does not carry over into the
    // next.
    device.textureResult = c.textureResult;
    device.viewResult = c.viewResult;
    // Kept in a variable because the raw pointer taken from it below is used by both calls.
    std::vector<wchar_t> path = widePath(c.path);
    const wchar_t* file = c.path.empty() ? nullptr : path.data();
    ID3D11Device* dev = c.withDevice ? &device : nullptr;

    // Starts as success, so the expected error must have been written through the pointer as well
    // as returned.
    HRESULT result = S_OK;
    ID3D11ShaderResourceView* view = kStaleView;
    HRESULT hr = D3DX11CreateShaderResourceViewFromFileW(dev, file, c.loadInfo, c.pump, &view, &result);
    EXPECT_EQ(hr, c.expected);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(view, nullptr);
    // Matters most when the device refuses the view: the texture exists by then and has to be
    // released on the way out.
    EXPECT_EQ(FakeDevice::liveObjects, 0);

    // With only the view refused, this entry point would succeed and the row's expected error
    // would not apply.
    if (c.viewResult == S_OK) {  // the texture-only entry point never makes a view
      ID3D11Resource* texture = kStaleResource;
      hr = D3DX11CreateTextureFromFileW(dev, file, c.loadInfo, c.pump, &texture, &result);
      EXPECT_EQ(hr, c.expected);
      EXPECT_EQ(result, c.expected);
      EXPECT_EQ(texture, nullptr);
      EXPECT_EQ(FakeDevice::liveObjects, 0);
    }
  }
  // With no place for the texture the call is refused, yet the result pointer still receives the
  // error.
  HRESULT result = S_OK;
  EXPECT_EQ(D3DX11CreateTextureFromFileW(&device, widePath(good).data(), nullptr, nullptr, nullptr, &result),
            E_INVALIDARG);
  EXPECT_EQ(result, E_INVALIDARG);
}

TEST_F(TextureFromFile, NonAsciiPathsAreOpenedAsUtf8) {
  // The literal is split after \xaf because a hex escape takes in every hex digit that follows,
  // and the 'd' is one.
  std::string name = "gr\xc3\xaf" "d-\xe2\x82\xac.png";  // "grïd-€.png"
  dir.write(name, makePng(3, 2, kRgba3x2));
  std::vector<wchar_t> path = widePath(dir.path() + "/");
  // Drops the terminator so the name can be appended; the last unit pushed below puts it back. The
  // name is spelled out in UTF-16 units by hand, so the check does not rest on the helper's own
  // conversion: 0x00EF must become C3 AF and 0x20AC must become E2 82 AC.
  path.pop_back();
  for (wchar_t unit : {L'g', L'r', wchar_t(0x00EF), L'd', L'-', wchar_t(0x20AC), L'.', L'p', L'n', L'g', L'\0'})
    path.push_back(unit);
  ID3D11Resource* texture = nullptr;
  ASSERT_EQ(D3DX11CreateTextureFromFileW(&device, path.data(), nullptr, nullptr, &texture, nullptr), S_OK);
  texture->Release();

  // An unpaired surrogate names no file.
  path.assign({wchar_t(0xD800), L'a', L'\0'});
  // The pointer still holds the released texture's address here, so the null found afterwards was
  // written by this failing call.
  EXPECT_EQ(D3DX11CreateTextureFromFileW(&device, path.data(), nullptr, nullptr, &texture, nullptr), E_INVALIDARG);
  EXPECT_EQ(texture, nullptr);
}

}  // namespace
