/*
 * Implements the device as a factory: a Create* call passes its arguments and the device itself to
 * the create function of the matching class, which validates them and builds the object. Buffers,
 * textures, views, input layouts and state objects come back as class pointers and pass through
 * handOver to become interface pointers, while shaders write the interface output themselves. The
 * device also owns the single immediate context, made in its constructor and deleted in its
 * destructor, and shares its own reference count with it.
 */
#include "device.h"

#include "blend_state.h"
#include "buffer.h"
#include "depth_stencil_state.h"
#include "depth_stencil_view.h"
#include "device_context.h"
#include "device_child.h"
#include "input_layout.h"
#include "own_object.h"
#include "rasterizer_state.h"
#include "render_target_view.h"
#include "sampler_state.h"
#include "shader_resource_view.h"
#include "shaders.h"
#include "texture2d.h"

namespace d3d11 {

namespace {

// The Create* methods share one shape: the object's own create() validates and
// builds, leaving the interface output null on failure.
template <class Object, class Interface>
HRESULT handOver(HRESULT result, Object* object, Interface** out) {
  // The conversion from Object* to Interface* needs the complete class, hence the includes above.
  // S_FALSE also counts as success here, but the create functions return it when there is no
  // output to write.
  if (out != nullptr) *out = SUCCEEDED(result) ? object : nullptr;
  return result;
}

}  // namespace

// The context receives this pointer before the device is fully constructed, so its constructor
// must not depend on a finished device.
Device::Device(UINT creationFlags, D3D_FEATURE_LEVEL featureLevel)
    : creationFlags_(creationFlags), featureLevel_(featureLevel),
      context_(new DeviceContext(this)) {}

// The context releases what is still bound; objects kept alive only by those
// bindings go with it.
Device::~Device() { delete context_; }

HRESULT Device::QueryInterface(REFIID riid, void** object) {
  return answerInterface(static_cast<ID3D11Device*>(this),
                         riid == IID_IUnknown || riid == IID_ID3D11Device, object);
}

HRESULT Device::CreateBuffer(const D3D11_BUFFER_DESC* desc,
                             const D3D11_SUBRESOURCE_DATA* initialData, ID3D11Buffer** buffer) {
  Buffer* object = nullptr;
  // A null buffer has to reach create as null, which asks for validation only. Passing &object
  // regardless would build an object that nobody receives and nobody could release.
  HRESULT result = Buffer::create(this, desc, initialData, buffer != nullptr ? &object : nullptr);
  return handOver(result, object, buffer);
}

HRESULT Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                const D3D11_SUBRESOURCE_DATA* initialData,
                                ID3D11Texture2D** texture2D) {
  Texture2D* object = nullptr;
  // Same null forwarding as in CreateBuffer: without an output pointer the description is only
  // validated.
  HRESULT result =
      Texture2D::create(this, desc, initialData, texture2D != nullptr ? &object : nullptr);
  return handOver(result, object, texture2D);
}

HRESULT Device::CreateShaderResourceView(ID3D11Resource* resource,
                                         const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                         ID3D11ShaderResourceView** view) {
  ShaderResourceView* object = nullptr;
  // The resource is handed on as the bare interface pointer; finding the layer's own class behind
  // it is left to create.
  HRESULT result =
      ShaderResourceView::create(this, resource, desc, view != nullptr ? &object : nullptr);
  return handOver(result, object, view);
}

HRESULT Device::CreateRenderTargetView(ID3D11Resource* resource,
                                       const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                       ID3D11RenderTargetView** view) {
  RenderTargetView* object = nullptr;
  HRESULT result =
      RenderTargetView::create(this, resource, desc, view != nullptr ? &object : nullptr);
  return handOver(result, object, view);
}

HRESULT Device::CreateDepthStencilView(ID3D11Resource* resource,
                                       const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                       ID3D11DepthStencilView** view) {
  DepthStencilView* object = nullptr;
  // For example, a texture of another device makes create return E_INVALIDARG with object still
  // null, and handOver then stores null in *view. On success the view has its own hold on the
  // texture, so the program may release the resource afterwards.
  HRESULT result =
      DepthStencilView::create(this, resource, desc, view != nullptr ? &object : nullptr);
  return handOver(result, object, view);
}

HRESULT Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT numElements,
                                  const void* shaderBytecode, SIZE_T bytecodeLength,
                                  ID3D11InputLayout** inputLayout) {
  InputLayout* object = nullptr;
  // The layout is built from shader bytecode, not from a shader object, so it may be created
  // before any vertex shader. Its match with the shader actually bound is looked up at draw time.
  HRESULT result = InputLayout::create(this, elements, numElements, shaderBytecode, bytecodeLength,
                                       inputLayout != nullptr ? &object : nullptr);
  return handOver(result, object, inputLayout);
}

HRESULT Device::CreateVertexShader(const void* shaderBytecode, SIZE_T bytecodeLength,
                                   ID3D11ClassLinkage* classLinkage,
                                   ID3D11VertexShader** vertexShader) {
  // The shader classes take the interface output directly, so handOver is not involved and create
  // alone decides what *vertexShader holds on failure.
  return VertexShader::create(this, shaderBytecode, bytecodeLength, classLinkage, vertexShader);
}

HRESULT Device::CreateGeometryShader(const void* shaderBytecode, SIZE_T bytecodeLength,
                                     ID3D11ClassLinkage* classLinkage,
                                     ID3D11GeometryShader** geometryShader) {
  return GeometryShader::create(this, shaderBytecode, bytecodeLength, classLinkage,
                                geometryShader);
}

HRESULT Device::CreatePixelShader(const void* shaderBytecode, SIZE_T bytecodeLength,
                                  ID3D11ClassLinkage* classLinkage,
                                  ID3D11PixelShader** pixelShader) {
  return PixelShader::create(this, shaderBytecode, bytecodeLength, classLinkage, pixelShader);
}

HRESULT Device::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** blendState) {
  BlendState* object = nullptr;
  HRESULT result = BlendState::create(this, desc, blendState != nullptr ? &object : nullptr);
  return handOver(result, object, blendState);
}

HRESULT Device::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                        ID3D11DepthStencilState** depthStencilState) {
  DepthStencilState* object = nullptr;
  // Each successful call with an output builds a new object; equal descriptions do not share one.
  HRESULT result =
      DepthStencilState::create(this, desc, depthStencilState != nullptr ? &object : nullptr);
  return handOver(result, object, depthStencilState);
}

HRESULT Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                      ID3D11RasterizerState** rasterizerState) {
  RasterizerState* object = nullptr;
  HRESULT result =
      RasterizerState::create(this, desc, rasterizerState != nullptr ? &object : nullptr);
  return handOver(result, object, rasterizerState);
}

HRESULT Device::CreateSamplerState(const D3D11_SAMPLER_DESC* desc,
                                   ID3D11SamplerState** samplerState) {
  SamplerState* object = nullptr;
  HRESULT result = SamplerState::create(this, desc, samplerState != nullptr ? &object : nullptr);
  return handOver(result, object, samplerState);
}

void Device::GetImmediateContext(ID3D11DeviceContext** immediateContext) {
  if (immediateContext == nullptr) return;
  // The reference is taken on the device, not on the context, because the context has no count of
  // its own. The caller's Release on the context gives this one back.
  AddRef();
  *immediateContext = context_;
}

Device* asDevice(ID3D11Device* device) { return ownObject<Device>(device); }

}  // namespace d3d11
