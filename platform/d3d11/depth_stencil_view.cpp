/*
 * Creates views that expose one mip level of a 2-D texture as a depth target. create checks the
 * texture first, then fills a complete description from it, and lets the optional description from
 * the program change only the mip level. The view holds a layer reference on its texture from
 * constructor to destructor, so the texture outlives the program's own references to it.
 */
#include "depth_stencil_view.h"

#include "device_child_impl.h"
#include "diagnostics.h"
#include "format_mapping.h"
#include "own_object.h"
#include "texture2d.h"

namespace d3d11 {

HRESULT DepthStencilView::create(Device* device, ID3D11Resource* resource,
                                 const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                 DepthStencilView** out) {
  if (out != nullptr) *out = nullptr;
  Texture2D* texture = asTexture2D(resource);
  // Null stands for both a missing resource and one of the wrong kind; only the message tells them
  // apart.
  if (texture == nullptr) {
    report("CreateDepthStencilView: %s", resource == nullptr
                                             ? "no resource"
                                             : "only 2-D textures of this device have views");
    return E_INVALIDARG;
  }
  if (texture->device() != device) {
    report("CreateDepthStencilView: the texture belongs to another device");
    return E_INVALIDARG;
  }
  const D3D11_TEXTURE2D_DESC& textureDesc = texture->desc();
  if (!(textureDesc.BindFlags & D3D11_BIND_DEPTH_STENCIL)) {
    report("CreateDepthStencilView: the texture lacks D3D11_BIND_DEPTH_STENCIL");
    return E_INVALIDARG;
  }
  // These defaults are the whole result when desc is null: the texture's format and mip 0.
  D3D11_DEPTH_STENCIL_VIEW_DESC resolved = {};
  resolved.Format = textureDesc.Format;
  resolved.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
  resolved.Texture2D.MipSlice = 0;
  if (desc != nullptr) {
    if (desc->ViewDimension != D3D11_DSV_DIMENSION_TEXTURE2D) {
      report("CreateDepthStencilView: view dimension %d is unsupported (2-D textures only)",
             int(desc->ViewDimension));
      return E_INVALIDARG;
    }
    if (desc->Flags != 0) {
      report("CreateDepthStencilView: read-only flags 0x%x are unsupported", desc->Flags);
      return E_INVALIDARG;
    }
    // DXGI_FORMAT_UNKNOWN asks for the texture's format, which resolved already holds, so GetDesc
    // reports the actual format.
    if (desc->Format != DXGI_FORMAT_UNKNOWN && desc->Format != textureDesc.Format) {
      report("CreateDepthStencilView: view format %s differs from the texture's %s",
             formatName(desc->Format), formatName(textureDesc.Format));
      return E_INVALIDARG;
    }
    // With 4 levels, slice 3 passes and 4 is refused. MipLevels must be the actual count here,
    // since a 0 would refuse every slice.
    if (desc->Texture2D.MipSlice >= textureDesc.MipLevels) {
      report("CreateDepthStencilView: mip slice %u of %u levels", desc->Texture2D.MipSlice,
             textureDesc.MipLevels);
      return E_INVALIDARG;
    }
    resolved.Texture2D.MipSlice = desc->Texture2D.MipSlice;
  }
  if (out == nullptr) return S_FALSE;
  *out = new DepthStencilView(device, texture, resolved);
  return S_OK;
}

DepthStencilView::DepthStencilView(Device* device, Texture2D* texture,
                                   const D3D11_DEPTH_STENCIL_VIEW_DESC& desc)
    : DeviceChild(device), texture_(texture), desc_(desc) {
  texture_->addPrivateRef();
}

// Pairs with the constructor's addPrivateRef; the texture is destroyed here if this was its last
// reference of either kind.
DepthStencilView::~DepthStencilView() { texture_->releasePrivateRef(); }

HRESULT DepthStencilView::QueryInterface(REFIID riid, void** object) {
  const bool known = riid == IID_IUnknown || riid == IID_ID3D11DeviceChild ||
                     riid == IID_ID3D11View || riid == IID_ID3D11DepthStencilView;
  return answerInterface(static_cast<ID3D11DepthStencilView*>(this), known, object);
}

void DepthStencilView::GetResource(ID3D11Resource** resource) {
  if (resource == nullptr) return;
  // The caller receives a COM reference. The texture may have had only layer references until now,
  // in which case this also revives its device reference.
  texture_->AddRef();
  *resource = texture_;
}

void DepthStencilView::GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) {
  if (desc != nullptr) *desc = desc_;
}

DepthStencilView* asDepthStencilView(ID3D11DepthStencilView* view) {
  return ownObject<DepthStencilView>(view);
}

}  // namespace d3d11
