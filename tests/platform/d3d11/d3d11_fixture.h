// A device and its immediate context for the Direct3D 11 tests, and small
// helpers: textures with views, reading texels back, compiling HLSL.
#pragma once

#include <d3d11.h>
#include <d3dcompiler.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "d3d11/interop.h"
#include "gpu/core/image.h"

// Gives each Direct3D 11 test its own device and immediate context, and checks at the end that the
// test released what it created on them. The make helpers create textures and views on that device
// and hand the caller a reference to release. Texels are read back by going from the texture to
// its gpu::Image and indexing into that storage, with no staging copy or Map call.
class D3D11Test : public testing::Test {
 public:
  void SetUp() override {
    // A fatal failure here skips the test body but still runs TearDown, hence the null checks
    // there.
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                D3D11_CREATE_DEVICE_SINGLETHREADED, nullptr, 0, D3D11_SDK_VERSION,
                                &device, nullptr, &context),
              S_OK);
  }
  void TearDown() override {
    // References to the context count as references to the device, so this one has to go before
    // the device's count can reach zero.
    if (context != nullptr) context->Release();
    // Everything a test created must be released by then: the device goes last.
    if (device != nullptr) EXPECT_EQ(device->Release(), 0u) << "a device child was not released";
  }

  // Static, so a test that creates and releases its own device can use it without the fixture.
  static D3D11_TEXTURE2D_DESC textureDesc(UINT width, UINT height, DXGI_FORMAT format,
                                          UINT bindFlags, UINT mipLevels = 1, UINT misc = 0) {
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = mipLevels;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bindFlags;
    desc.MiscFlags = misc;
    return desc;
  }

  ID3D11Texture2D* makeTexture(UINT width, UINT height, DXGI_FORMAT format,
                               UINT bindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                               UINT mipLevels = 1, UINT misc = 0) {
    D3D11_TEXTURE2D_DESC desc = textureDesc(width, height, format, bindFlags, mipLevels, misc);
    ID3D11Texture2D* texture = nullptr;
    // ASSERT_EQ needs a function returning void, so a failure is only recorded here and the test
    // runs on.
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    return texture;
  }

  // A negative mip passes no descriptor and gets the default view, level 0; mip 2 passes one with
  // MipSlice 2. Its format stays 0, DXGI_FORMAT_UNKNOWN, which means the texture's own format.
  ID3D11RenderTargetView* makeRtv(ID3D11Texture2D* texture, int mip = -1) {
    ID3D11RenderTargetView* view = nullptr;
    D3D11_RENDER_TARGET_VIEW_DESC desc = {};
    desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    desc.Texture2D.MipSlice = mip < 0 ? 0 : UINT(mip);
    EXPECT_EQ(device->CreateRenderTargetView(texture, mip < 0 ? nullptr : &desc, &view), S_OK);
    return view;
  }

  ID3D11ShaderResourceView* makeSrv(ID3D11Texture2D* texture, UINT firstMip = 0,
                                    UINT mipLevels = UINT(-1)) {
    D3D11_SHADER_RESOURCE_VIEW_DESC desc = {};
    desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    desc.Texture2D.MostDetailedMip = firstMip;
    // UINT(-1) asks for all levels from firstMip down: levels 1 to 3 of a four-level texture when
    // firstMip is 1.
    desc.Texture2D.MipLevels = mipLevels;
    ID3D11ShaderResourceView* view = nullptr;
    EXPECT_EQ(device->CreateShaderResourceView(texture, &desc, &view), S_OK);
    return view;
  }

  // Texel (x, y) of level mip as RGBA floats, through the texture's own storage.
  static void readTexel(ID3D11Texture2D* texture, int x, int y, float rgba[4], int mip = 0) {
    gpu::Image* image = d3d11::imageOfTexture(texture);
    // On failure this returns at once and leaves rgba unwritten.
    ASSERT_NE(image, nullptr);
    image->info().decode(image->data(mip) + y * image->rowPitch(mip) +
                             size_t(x) * image->info().bytesPerTexel,
                         rgba);
  }
  // Points into the texture's storage instead of copying, and must be given one of the layer's own
  // textures, since imageOfTexture yields null for others.
  static const uint8_t* texelBytes(ID3D11Texture2D* texture, int x, int y, int mip = 0) {
    gpu::Image* image = d3d11::imageOfTexture(texture);
    return image->data(mip) + y * image->rowPitch(mip) + size_t(x) * image->info().bytesPerTexel;
  }

  // Compiles HLSL; fails the test (and returns null) on a compile error.
  static ID3DBlob* compile(const std::string& source, const char* entry, const char* target) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    HRESULT result = D3DCompile(source.data(), source.size(), "test", nullptr, nullptr, entry,
                                target, 0, 0, &code, &errors);
    // Copied out before the blob is released, because the blob owns the characters. Warnings can
    // fill it on success too, but the text is printed only when the result is not S_OK.
    std::string text = errors != nullptr ? std::string(static_cast<const char*>(
                                                           errors->GetBufferPointer()),
                                                       errors->GetBufferSize())
                                         : std::string();
    if (errors != nullptr) errors->Release();
    EXPECT_EQ(result, S_OK) << text;
    return code;
  }

  // One reference each, taken in SetUp and dropped in TearDown, so the device's count stands at 2
  // when a test body starts.
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
};
