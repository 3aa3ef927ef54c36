// The device: creates resources, views, shaders, input layouts and state
// objects, and owns the one immediate context.  Internal to platform/d3d11.
#pragma once

#include <d3d11.h>

#include "common/ref_counted.h"

namespace d3d11 {

// A forward declaration is enough, since this header handles the context by pointer and reference;
// the .cpp file needs the complete type to delete it.
class DeviceContext;
class Texture2D;

// Lives as long as its COM count, to which three kinds of holder add: the program's device
// pointers, its context pointers, and created objects that still have COM references. Objects that
// are merely bound do not count.
class Device final : public platform::RefCounted<ID3D11Device> {
 public:
  // A new device with one reference.  flags are already validated.
  Device(UINT creationFlags, D3D_FEATURE_LEVEL featureLevel);

  // Answers for IUnknown and ID3D11Device.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;

  // On success the caller receives a reference it must release; on failure a non-null output is
  // set to null.
  HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* desc,
                                         const D3D11_SUBRESOURCE_DATA* initialData,
                                         ID3D11Buffer** buffer) override;
  HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                            const D3D11_SUBRESOURCE_DATA* initialData,
                                            ID3D11Texture2D** texture2D) override;
  HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* resource,
                                                     const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                     ID3D11ShaderResourceView** view) override;
  HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* resource,
                                                   const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                   ID3D11RenderTargetView** view) override;
  // With view null the arguments are checked and S_FALSE is returned without building anything.
  HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D11Resource* resource,
                                                   const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                   ID3D11DepthStencilView** view) override;
  HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements,
                                              UINT numElements, const void* shaderBytecode,
                                              SIZE_T bytecodeLength,
                                              ID3D11InputLayout** inputLayout) override;
  // Unlike the other creation calls, the three shader calls hand the output pointer directly to
  // the shader class.
  HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* shaderBytecode, SIZE_T bytecodeLength,
                                               ID3D11ClassLinkage* classLinkage,
                                               ID3D11VertexShader** vertexShader) override;
  HRESULT STDMETHODCALLTYPE CreateGeometryShader(const void* shaderBytecode, SIZE_T bytecodeLength,
                                                 ID3D11ClassLinkage* classLinkage,
                                                 ID3D11GeometryShader** geometryShader) override;
  HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* shaderBytecode, SIZE_T bytecodeLength,
                                              ID3D11ClassLinkage* classLinkage,
                                              ID3D11PixelShader** pixelShader) override;
  HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* desc,
                                             ID3D11BlendState** blendState) override;
  // Stencil testing is not offered by the resulting state, just the depth test.
  HRESULT STDMETHODCALLTYPE CreateDepthStencilState(
      const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** depthStencilState) override;
  HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                                  ID3D11RasterizerState** rasterizerState) override;
  HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* desc,
                                               ID3D11SamplerState** samplerState) override;
  // Gives back the level passed to the constructor, unchanged.
  D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override { return featureLevel_; }
  UINT STDMETHODCALLTYPE GetCreationFlags() override { return creationFlags_; }
  // A constant answer: this device never reports itself as removed.
  HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override { return S_OK; }
  // Adds a reference, which the caller must release; a null pointer is ignored.
  void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** immediateContext) override;

  // For use inside the layer: adds no reference, so the result must not outlive the device.
  DeviceContext& context() { return *context_; }

 private:
  // Private, so code outside cannot delete a device or put one on the stack; it ends through
  // Release.
  ~Device() override;

  UINT creationFlags_;
  D3D_FEATURE_LEVEL featureLevel_;
  // Owned, and set from construction to destruction. The context's pointer back to the device is
  // uncounted.
  DeviceContext* context_;
};

// The layer's device behind an interface pointer, or null for a foreign object.
Device* asDevice(ID3D11Device* device);

}  // namespace d3d11
