/*
 * Creates render-target views, each naming one mip level of a 2-D texture. Creation checks the
 * texture first, then the optional description against it, and stores a fully resolved
 * description. The view holds a private reference on its texture from constructor to destructor,
 * so the context can use the texture and mip level during a clear without checking that they still
 * exist.
 */
#include "render_target_view.h"

#include "device_child_impl.h"
#include "diagnostics.h"
#include "format_mapping.h"
#include "own_object.h"
#include "texture2d.h"

namespace d3d11 {

HRESULT RenderTargetView::create(Device* device, ID3D11Resource* resource,
                                 const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                 RenderTargetView** out) {
  if (out != nullptr) *out = nullptr;
  Texture2D* texture = asTexture2D(resource);
  if (texture == nullptr) {
    report("CreateRenderTargetView: %s", resource == nullptr
                                             ? "no resource"
                                             : "only 2-D textures of this device have views");
    return E_INVALIDARG;
  }
  // The view stores a plain pointer to the texture and is itself a child of device, so both must
  // belong to the same one.
  if (texture->device() != device) {
    report("CreateRenderTargetView: the texture belongs to another device");
    return E_INVALIDARG;
  }
  const D3D11_TEXTURE2D_DESC& textureDesc = texture->desc();
  if (!(textureDesc.BindFlags & D3D11_BIND_RENDER_TARGET)) {
    report("CreateRenderTargetView: the texture lacks D3D11_BIND_RENDER_TARGET");
    return E_INVALIDARG;
  }
  // These defaults, the texture's own format and level 0, are the whole result when desc is null.
  // GetDesc returns this resolved form, so a caller that passed DXGI_FORMAT_UNKNOWN reads back the
  // real format.
  D3D11_RENDER_TARGET_VIEW_DESC resolved = {};
  resolved.Format = textureDesc.Format;
  resolved.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
  resolved.Texture2D.MipSlice = 0;
  if (desc != nullptr) {
    if (desc->ViewDimension != D3D11_RTV_DIMENSION_TEXTURE2D) {
      report("CreateRenderTargetView: view dimension %d is unsupported (2-D textures only)",
             int(desc->ViewDimension));
      return E_INVALIDARG;
    }
    // DXGI_FORMAT_UNKNOWN means taking the texture's format. Any other value must equal it, as
    // views do not reinterpret texels.
    if (desc->Format != DXGI_FORMAT_UNKNOWN && desc->Format != textureDesc.Format) {
      report("CreateRenderTargetView: view format %s differs from the texture's %s",
             formatName(desc->Format), formatName(textureDesc.Format));
      return E_INVALIDARG;
    }
    // A texture with 4 levels accepts slices 0 to 3. MipSlice is unsigned, so no lower bound is
    // needed.
    if (desc->Texture2D.MipSlice >= textureDesc.MipLevels) {
      report("CreateRenderTargetView: mip slice %u of %u levels", desc->Texture2D.MipSlice,
             textureDesc.MipLevels);
      return E_INVALIDARG;
    }
    resolved.Texture2D.MipSlice = desc->Texture2D.MipSlice;
  }
  if (out == nullptr) return S_FALSE;
  *out = new RenderTargetView(device, texture, resolved);
  return S_OK;
}

// The reference taken here is paired with the release in the destructor; dropping either would
// leave a dangling texture or one that is never freed.
RenderTargetView::RenderTargetView(Device* device, Texture2D* texture,
                                   const D3D11_RENDER_TARGET_VIEW_DESC& desc)
    : DeviceChild(device), texture_(texture), desc_(desc) {
  texture_->addPrivateRef();
}

RenderTargetView::~RenderTargetView() { texture_->releasePrivateRef(); }

HRESULT RenderTargetView::QueryInterface(REFIID riid, void** object) {
  const bool known = riid == IID_IUnknown || riid == IID_ID3D11DeviceChild ||
                     riid == IID_ID3D11View || riid == IID_ID3D11RenderTargetView;
  return answerInterface(static_cast<ID3D11RenderTargetView*>(this), known, object);
}

// The reference added here passes to the caller, who must Release it.
void RenderTargetView::GetResource(ID3D11Resource** resource) {
  if (resource == nullptr) return;
  texture_->AddRef();
  *resource = texture_;
}

void RenderTargetView::GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) {
  if (desc != nullptr) *desc = desc_;
}

RenderTargetView* asRenderTargetView(ID3D11RenderTargetView* view) {
  return ownObject<RenderTargetView>(view);
}

}  // namespace d3d11
