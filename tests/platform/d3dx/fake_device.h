// A stand-in ID3D11Device that records what the loader asks of it: the texture
// description and each level's initial data, with live-object counting so a
// test can see that nothing is leaked. Only texture and view creation work.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <vector>

namespace d3dx_test {

// One mip level as handed to CreateTexture2D. The bytes are an owned copy, so they remain readable
// after the caller frees its image.
struct RecordedLevel {
  // The row pitch in bytes exactly as supplied, which may include padding beyond the texels.
  UINT pitch = 0;
  std::vector<uint8_t> bytes;  // pitch * rows of that level
};

// Set the result fields before the call under test and read the recorded fields after it.
class FakeDevice : public ID3D11Device {
 public:
  // Static, so the count spans devices and tests. A texture with a view counts as 2; releasing the
  // creator's texture reference leaves it at 2, because the view holds another, and releasing the
  // view then brings it to 0.
  static int liveObjects;  // textures and views not yet released

  // Only failing codes have an effect. With a success code the object is created and the call
  // returns S_OK.
  HRESULT textureResult = S_OK;  // what CreateTexture2D answers
  HRESULT viewResult = S_OK;     // what CreateShaderResourceView answers
  // Replaced by each CreateTexture2D call, including one that is made to fail.
  D3D11_TEXTURE2D_DESC lastDesc = {};
  // Index 0 is the largest level. The list is emptied at the start of each texture creation, so it
  // describes the latest request alone.
  std::vector<RecordedLevel> lastLevels;
  // Counts successful creations and does not go down when a texture is released.
  int texturesCreated = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override;
  // Reference counts are constant, so calls on the device never delete it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }  // lives on the test's stack

  HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC*, const D3D11_SUBRESOURCE_DATA*,
                                         ID3D11Buffer**) override;
  HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                            ID3D11Texture2D** texture) override;
  // The view description is ignored; the view just refers to the given resource.
  HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* resource,
                                                     const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                     ID3D11ShaderResourceView** view) override;
  // From here down to the sampler state, the creation methods answer E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource*, const D3D11_RENDER_TARGET_VIEW_DESC*,
                                                   ID3D11RenderTargetView**) override;
  HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D11Resource*, const D3D11_DEPTH_STENCIL_VIEW_DESC*,
                                                   ID3D11DepthStencilView**) override;
  HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC*, UINT, const void*, SIZE_T,
                                              ID3D11InputLayout**) override;
  HRESULT STDMETHODCALLTYPE CreateVertexShader(const void*, SIZE_T, ID3D11ClassLinkage*,
                                               ID3D11VertexShader**) override;
  HRESULT STDMETHODCALLTYPE CreateGeometryShader(const void*, SIZE_T, ID3D11ClassLinkage*,
                                                 ID3D11GeometryShader**) override;
  HRESULT STDMETHODCALLTYPE CreatePixelShader(const void*, SIZE_T, ID3D11ClassLinkage*,
                                              ID3D11PixelShader**) override;
  HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC*, ID3D11BlendState**) override;
  HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC*,
                                                    ID3D11DepthStencilState**) override;
  HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC*, ID3D11RasterizerState**) override;
  HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC*, ID3D11SamplerState**) override;
  // These answers are fixed: a level 11.0 device with no creation flags that has not been removed.
  D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override { return D3D_FEATURE_LEVEL_11_0; }
  UINT STDMETHODCALLTYPE GetCreationFlags() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override { return S_OK; }
  // There is no context to hand out, so code under test that needs one cannot run on this device.
  void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** context) override { *context = nullptr; }
};

}  // namespace d3dx_test
