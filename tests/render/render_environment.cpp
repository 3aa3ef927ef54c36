/*
 * Sets up the device, geometry batch, effect library and font view that the render tests share,
 * and gives them offscreen targets to draw into. A pixel test usually makes a TestTarget, calls
 * resetPipeline and bindAsTarget, applies a technique, draws, and then reads results with texel(),
 * which goes straight to the software GPU's image memory without a staging copy. Everything works
 * through the global appWindow, so the device must exist before a target is made or the pipeline
 * is reset.
 */
#include "render_environment.h"

#include "d3d11/interop.h"
#include "render/effect_library.h"
#include "render/geometry_batch.h"
#include "render/text_overlay.h"

#include <d3dx11.h>

void RenderEnvironment::SetUp() {
  ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED,
                              nullptr, 0, D3D11_SDK_VERSION, &appWindow.device, nullptr, &appWindow.context),
            S_OK);
  // The effect library tests expect these numbers back from the effect's screendim vector.
  appWindow.width = 1280;
  appWindow.height = 720;
  ASSERT_TRUE(geometryBatch.init()) << "Shader/Layout.fx must be in the working directory";
  ASSERT_TRUE(effectLibrary.load()) << "Shader/Effect.fxo must be in the working directory";
  HRESULT result = S_OK;
  D3DX11CreateShaderResourceViewFromFileW(appWindow.device, L"Media/font.dds", nullptr, nullptr,
                                          &textOverlay.fontView, &result);
}

// Runs in the reverse order of SetUp. The device goes last because the other objects were created
// from it.
void RenderEnvironment::TearDown() {
  textOverlay.release();
  effectLibrary.release();
  geometryBatch.release();
  appWindow.releaseDevice();
}

// With null texels the texture gets no initial data and rowPitch has no effect. The checks are
// EXPECT because gtest's ASSERT macros return from the function, which a constructor doesn't
// allow.
TestTarget::TestTarget(int width, int height, DXGI_FORMAT format, const void* texels, UINT rowPitch)
    : width(width), height(height) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = UINT(width);
  desc.Height = UINT(height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = format;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  D3D11_SUBRESOURCE_DATA data{texels, rowPitch, 0};
  EXPECT_EQ(appWindow.device->CreateTexture2D(&desc, texels ? &data : nullptr, &texture), S_OK);
  EXPECT_EQ(appWindow.device->CreateRenderTargetView(texture, nullptr, &rtv), S_OK);
  EXPECT_EQ(appWindow.device->CreateShaderResourceView(texture, nullptr, &srv), S_OK);
}

TestTarget::~TestTarget() {
  if (srv) srv->Release();
  if (rtv) rtv->Release();
  if (texture) texture->Release();
}

const gpu::Image& TestTarget::image() const { return *d3d11::imageOfTexture(texture); }

// Finds the texel by the image's own row pitch, then lets the format decode it. In a 16-byte float
// format, texel (3, 3) starts at 3 * rowPitch + 48.
void TestTarget::texel(int x, int y, float rgba[4]) const {
  const gpu::Image& i = image();
  i.info().decode(i.data() + size_t(y) * i.rowPitch() + size_t(x) * i.info().bytesPerTexel, rgba);
}

void TestTarget::bindAsTarget() const {
  appWindow.context->OMSetRenderTargets(1, &rtv, nullptr);
  D3D11_VIEWPORT viewport{0, 0, float(width), float(height), 0, 1};
  appWindow.context->RSSetViewports(1, &viewport);
}

// Needs the effect library loaded, since the states come from it. Shaders and render targets stay
// as they were.
void resetPipeline() {
  ID3D11DeviceContext* c = appWindow.context;
  c->RSSetState(effectLibrary.cullNone);
  c->OMSetDepthStencilState(effectLibrary.depthDisabled, 0);
  const float zero[4] = {0, 0, 0, 0};
  c->OMSetBlendState(effectLibrary.opaqueBlend, zero, 0xFFFFFFFF);
  // Clears pixel shader slot 0, so a texture an earlier draw read from isn't still bound as input
  // when it becomes the target.
  ID3D11ShaderResourceView* none = nullptr;
  c->PSSetShaderResources(0, 1, &none);
}
