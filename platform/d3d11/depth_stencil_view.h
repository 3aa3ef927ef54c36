// ID3D11DepthStencilView: one mip level of a 2-D texture as a depth-stencil target.
// Internal to platform/d3d11.
#pragma once

#include <d3d11.h>

#include "device_child.h"

namespace d3d11 {

class Texture2D;

class DepthStencilView final : public DeviceChild<ID3D11DepthStencilView> {
 public:
  // With out null only validates (S_FALSE).
  static HRESULT create(Device* device, ID3D11Resource* resource,
                        const D3D11_DEPTH_STENCIL_VIEW_DESC* desc, DepthStencilView** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  void STDMETHODCALLTYPE GetResource(ID3D11Resource** resource) override;
  void STDMETHODCALLTYPE GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) override;

  Texture2D* texture() const { return texture_; }
  int mip() const { return int(desc_.Texture2D.MipSlice); }

 private:
  DepthStencilView(Device* device, Texture2D* texture, const D3D11_DEPTH_STENCIL_VIEW_DESC& desc);
  ~DepthStencilView() override;

  Texture2D* texture_;  // a layer reference
  D3D11_DEPTH_STENCIL_VIEW_DESC desc_;
};

DepthStencilView* asDepthStencilView(ID3D11DepthStencilView* view);

}  // namespace d3d11
