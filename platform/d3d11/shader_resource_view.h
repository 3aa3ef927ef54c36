// ID3D11ShaderResourceView: a mip range of a 2-D texture, as shaders sample it.
// Internal to platform/d3d11.
#pragma once

#include <d3d11.h>

#include "device_child.h"
#include "gpu/core/image.h"

namespace d3d11 {

class Texture2D;

class ShaderResourceView final : public DeviceChild<ID3D11ShaderResourceView> {
 public:
  // With out null only validates (S_FALSE).
  static HRESULT create(Device* device, ID3D11Resource* resource,
                        const D3D11_SHADER_RESOURCE_VIEW_DESC* desc, ShaderResourceView** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  void STDMETHODCALLTYPE GetResource(ID3D11Resource** resource) override;
  void STDMETHODCALLTYPE GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) override;

  Texture2D* texture() const { return texture_; }
  const gpu::ImageView& imageView() const { return view_; }
  int firstMip() const { return view_.mostDetailedMip; }
  int mipCount() const { return view_.mipLevels; }
  // Whether the view reads level mip of texture.
  bool covers(const Texture2D* texture, int mip) const {
    return texture == texture_ && mip >= firstMip() && mip < firstMip() + mipCount();
  }

 private:
  ShaderResourceView(Device* device, Texture2D* texture, const D3D11_SHADER_RESOURCE_VIEW_DESC& desc);
  ~ShaderResourceView() override;

  Texture2D* texture_;  // a layer reference
  D3D11_SHADER_RESOURCE_VIEW_DESC desc_;
  gpu::ImageView view_;
};

ShaderResourceView* asShaderResourceView(ID3D11ShaderResourceView* view);

}  // namespace d3d11
