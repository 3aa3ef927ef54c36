// ID3D11Texture2D: a 2-D texture whose texels live in one gpu::Image with its
// mip chain.  Internal to platform/d3d11.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <memory>

#include "device_child.h"
#include "gpu/core/image.h"

namespace d3d11 {

class Texture2D final : public DeviceChild<ID3D11Texture2D> {
 public:
  // Validates desc and initialData; with out null only validates (S_FALSE).
  static HRESULT create(Device* device, const D3D11_TEXTURE2D_DESC* desc,
                        const D3D11_SUBRESOURCE_DATA* initialData, Texture2D** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override;
  void STDMETHODCALLTYPE SetEvictionPriority(UINT priority) override { evictionPriority_ = priority; }
  UINT STDMETHODCALLTYPE GetEvictionPriority() override { return evictionPriority_; }
  void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* desc) override;

  const D3D11_TEXTURE2D_DESC& desc() const { return desc_; }
  gpu::Image& image() { return *image_; }
  int mipLevels() const { return image_->mipLevels(); }

  // Context operations on one mip level (the subresource index).
  HRESULT map(UINT subresource, D3D11_MAP mapType, D3D11_MAPPED_SUBRESOURCE* mapped);
  void unmap(UINT subresource);
  void update(UINT subresource, const D3D11_BOX* box, const void* data, UINT rowPitch);

 private:
  Texture2D(Device* device, const D3D11_TEXTURE2D_DESC& desc, std::unique_ptr<gpu::Image> image);
  ~Texture2D() override = default;

  D3D11_TEXTURE2D_DESC desc_;
  std::unique_ptr<gpu::Image> image_;
  uint32_t mappedLevels_ = 0;  // bit per mip level
  UINT evictionPriority_ = 0;
};

// The layer's texture behind an interface pointer, or null.
Texture2D* asTexture2D(ID3D11Resource* resource);
Texture2D* asTexture2D(ID3D11Texture2D* texture);

}  // namespace d3d11
