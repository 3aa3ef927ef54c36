/*
 * Fills a texture object by one of two routes, from a given size and optional memory or from an
 * image file, and records its size and format for later use. Both routes store new interfaces over
 * the old pointers, so the object must be empty or released beforehand. Afterwards setViewport
 * prepares drawing into the texture, and bindToVariable offers it to whichever effect is current.
 */
#include "render/render_texture.h"

#include <d3dx11.h>
#include <d3dx11effect.h>

#include "app/app_window.h"
#include "foundation/release.h"
#include "foundation/wide_string.h"
#include "render/effect_library.h"

void RenderTexture::create(int32_t width, int32_t height, DXGI_FORMAT format, const void* initialData,
                           int32_t mipLevels, uint32_t extraBindFlags) {
  this->width = width;
  this->height = height;
  this->mipLevels = mipLevels;
  this->format = format;
  this->extraBindFlags = extraBindFlags;

  desc = D3D11_TEXTURE2D_DESC{};
  desc.Width = static_cast<UINT>(width);
  desc.Height = static_cast<UINT>(height);
  desc.MipLevels = static_cast<UINT>(mipLevels);
  desc.ArraySize = 1;
  desc.Format = format;
  desc.SampleDesc.Count = 1;
  desc.SampleDesc.Quality = 0;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = extraBindFlags | D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  desc.CPUAccessFlags = 0;
  // The flag only permits a later GenerateMips call and fills no level itself; Direct3D requires
  // both bind flags set above for it.
  desc.MiscFlags = mipLevels != 1 ? D3D11_RESOURCE_MISC_GENERATE_MIPS : 0;

  D3D11_SUBRESOURCE_DATA data{};
  data.pSysMem = initialData;
  // initialData must hold tightly packed rows of 16-byte texels: 512 columns make 8192 bytes a
  // row.
  data.SysMemPitch = static_cast<UINT>(width) * 16;  // one four-float texel per column
  data.SysMemSlicePitch = 0;
  // Without initial data a null pointer is passed, and the texture's contents start undefined.
  appWindow.device->CreateTexture2D(&desc, initialData ? &data : nullptr, &texture);

  appWindow.device->CreateRenderTargetView(texture, nullptr, &renderTargetView);

  D3D11_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = format;
  view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  view.Texture2D.MostDetailedMip = 0;
  view.Texture2D.MipLevels = static_cast<UINT>(mipLevels);
  appWindow.device->CreateShaderResourceView(texture, &view, &shaderResourceView);
}

void RenderTexture::createFromFile(ByteString path) {
  // The loader needs a terminated wide string; the local keeps its memory alive during the call.
  WideString widePath = WideString(path).terminated();
  ID3D11Resource* resource = nullptr;
  D3DX11CreateTextureFromFileW(appWindow.device, widePath.data(), nullptr, nullptr, &resource, nullptr);
  // A file that cannot be loaded leaves the texture and its view null: binding a
  // null view reads zero, so the frames go on with an empty start image.
  if (resource == nullptr) return;
  // The query adds a reference of its own, so the Release below gives up only the loader's. An
  // image that is not a 2-D texture leaves texture null.
  resource->QueryInterface(IID_ID3D11Texture2D, reinterpret_cast<void**>(&texture));
  resource->Release();
  if (texture == nullptr) return;

  // The loader picked size, format and mip count, so they are read back for the view and for
  // setViewport.
  texture->GetDesc(&desc);
  width = static_cast<int32_t>(desc.Width);
  height = static_cast<int32_t>(desc.Height);
  mipLevels = static_cast<int32_t>(desc.MipLevels);
  format = desc.Format;

  D3D11_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = format;
  view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  view.Texture2D.MostDetailedMip = 0;
  view.Texture2D.MipLevels = static_cast<UINT>(mipLevels);
  appWindow.device->CreateShaderResourceView(texture, &view, &shaderResourceView);
}

// Binding a render target does not change the viewport, so this is needed whenever the target size
// changes.
void RenderTexture::setViewport() {
  D3D11_VIEWPORT viewport{};
  viewport.TopLeftX = 0.0f;
  viewport.TopLeftY = 0.0f;
  viewport.Width = static_cast<float>(width);
  viewport.Height = static_cast<float>(height);
  viewport.MinDepth = 0.0f;
  viewport.MaxDepth = 1.0f;
  appWindow.context->RSSetViewports(1, &viewport);
}

void RenderTexture::bindToVariable(const char* name) {
  ID3DX11Effect* effect = effectLibrary.current();
  if (effect == nullptr) return;
  // This only records the view in the effect; it reaches the shader at the next pass Apply, so
  // call it before applyTechnique.
  effect->GetVariableByName(name)->AsShaderResource()->SetResource(shaderResourceView);
}

void RenderTexture::release() {
  releaseAndNull(shaderResourceView);
  releaseAndNull(renderTargetView);
  releaseAndNull(texture);
}
