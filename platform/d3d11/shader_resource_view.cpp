/*
 * Turns a texture and an optional description into a checked view of a run of the texture's mip
 * levels. create validates the request and fills in defaults, then the constructor takes a
 * reference on the texture and stores the range twice, as the description GetDesc reports and as a
 * gpu::ImageView. The latter holds a plain pointer to the texture's image, so the reference has to
 * last until the destructor.
 */
#include "shader_resource_view.h"

#include "device_child_impl.h"
#include "diagnostics.h"
#include "format_mapping.h"
#include "own_object.h"
#include "texture2d.h"

namespace d3d11 {

HRESULT ShaderResourceView::create(Device* device, ID3D11Resource* resource,
                                   const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                   ShaderResourceView** out) {
  if (out != nullptr) *out = nullptr;
  Texture2D* texture = asTexture2D(resource);
  if (texture == nullptr) {
    report("CreateShaderResourceView: %s", resource == nullptr
                                               ? "no resource"
                                               : "only 2-D textures of this device have views");
    return E_INVALIDARG;
  }
  if (texture->device() != device) {
    report("CreateShaderResourceView: the texture belongs to another device");
    return E_INVALIDARG;
  }
  const D3D11_TEXTURE2D_DESC& textureDesc = texture->desc();
  if (!(textureDesc.BindFlags & D3D11_BIND_SHADER_RESOURCE)) {
    report("CreateShaderResourceView: the texture lacks D3D11_BIND_SHADER_RESOURCE");
    return E_INVALIDARG;
  }
  // Starts as a view of the whole texture, which is the result for a null desc. A given desc can
  // only narrow the mip range: the format stays the texture's own, even when desc asks for
  // DXGI_FORMAT_UNKNOWN.
  D3D11_SHADER_RESOURCE_VIEW_DESC resolved = {};
  resolved.Format = textureDesc.Format;
  resolved.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  resolved.Texture2D.MostDetailedMip = 0;
  resolved.Texture2D.MipLevels = textureDesc.MipLevels;
  if (desc != nullptr) {
    if (desc->ViewDimension != D3D11_SRV_DIMENSION_TEXTURE2D) {
      report("CreateShaderResourceView: view dimension %d is unsupported (2-D textures only)",
             int(desc->ViewDimension));
      return E_INVALIDARG;
    }
    if (desc->Format != DXGI_FORMAT_UNKNOWN && desc->Format != textureDesc.Format) {
      report("CreateShaderResourceView: view format %s differs from the texture's %s",
             formatName(desc->Format), formatName(textureDesc.Format));
      return E_INVALIDARG;
    }
    const UINT first = desc->Texture2D.MostDetailedMip;
    UINT count = desc->Texture2D.MipLevels;
    // Has to come before the subtractions below, which are unsigned and would wrap to a huge count
    // if first exceeded the number of levels.
    if (first >= textureDesc.MipLevels) {
      report("CreateShaderResourceView: most detailed mip %u of %u levels", first,
             textureDesc.MipLevels);
      return E_INVALIDARG;
    }
    // A count of -1 means all levels from first on. With 10 levels and first 3 it becomes 7, while
    // an explicit 8 is refused below because 3 + 8 passes the end.
    if (count == UINT(-1)) count = textureDesc.MipLevels - first;
    if (count == 0 || count > textureDesc.MipLevels - first) {
      report("CreateShaderResourceView: %u mip levels from %u of %u", count, first,
             textureDesc.MipLevels);
      return E_INVALIDARG;
    }
    resolved.Texture2D.MostDetailedMip = first;
    resolved.Texture2D.MipLevels = count;
  }
  if (out == nullptr) return S_FALSE;
  *out = new ShaderResourceView(device, texture, resolved);
  return S_OK;
}

ShaderResourceView::ShaderResourceView(Device* device, Texture2D* texture,
                                       const D3D11_SHADER_RESOURCE_VIEW_DESC& desc)
    : DeviceChild(device), texture_(texture), desc_(desc) {
  // Keeps the texture, and with it the image that view_ points to, alive after the program has
  // released its own references.
  texture_->addPrivateRef();
  view_.image = &texture_->image();
  view_.mostDetailedMip = int(desc.Texture2D.MostDetailedMip);
  view_.mipLevels = int(desc.Texture2D.MipLevels);
}

ShaderResourceView::~ShaderResourceView() { texture_->releasePrivateRef(); }

HRESULT ShaderResourceView::QueryInterface(REFIID riid, void** object) {
  const bool known = riid == IID_IUnknown || riid == IID_ID3D11DeviceChild ||
                     riid == IID_ID3D11View || riid == IID_ID3D11ShaderResourceView;
  return answerInterface(static_cast<ID3D11ShaderResourceView*>(this), known, object);
}

void ShaderResourceView::GetResource(ID3D11Resource** resource) {
  if (resource == nullptr) return;
  // The caller receives a counted reference of its own and has to release it, unlike users of
  // texture().
  texture_->AddRef();
  *resource = texture_;
}

void ShaderResourceView::GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) {
  if (desc != nullptr) *desc = desc_;
}

ShaderResourceView* asShaderResourceView(ID3D11ShaderResourceView* view) {
  return ownObject<ShaderResourceView>(view);
}

}  // namespace d3d11
