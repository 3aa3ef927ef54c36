// ID3D11Buffer: vertex, index and constant buffers in CPU memory that the
// pipeline reads directly.  Internal to platform/d3d11.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <memory>

#include "device_child.h"

namespace d3d11 {

class Buffer final : public DeviceChild<ID3D11Buffer> {
 public:
  // Validates desc and initialData; with out null only validates (S_FALSE).
  static HRESULT create(Device* device, const D3D11_BUFFER_DESC* desc,
                        const D3D11_SUBRESOURCE_DATA* initialData, Buffer** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override;
  void STDMETHODCALLTYPE SetEvictionPriority(UINT priority) override { evictionPriority_ = priority; }
  UINT STDMETHODCALLTYPE GetEvictionPriority() override { return evictionPriority_; }
  void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* desc) override;

  const D3D11_BUFFER_DESC& desc() const { return desc_; }
  // The bytes; their address never changes, so bindings may keep it.  Storage is
  // rounded up to 16 bytes (zero-filled), so a shader reading whole vectors of
  // a constant buffer stays inside it.
  uint8_t* data() { return storage_.get(); }
  UINT size() const { return desc_.ByteWidth; }

  HRESULT map(UINT subresource, D3D11_MAP mapType, D3D11_MAPPED_SUBRESOURCE* mapped);
  void unmap(UINT subresource);
  void update(const D3D11_BOX* box, const void* data);

 private:
  struct FreeAligned {
    void operator()(uint8_t* p) const;
  };
  Buffer(Device* device, const D3D11_BUFFER_DESC& desc, std::unique_ptr<uint8_t[], FreeAligned> storage);
  ~Buffer() override = default;

  D3D11_BUFFER_DESC desc_;
  std::unique_ptr<uint8_t[], FreeAligned> storage_;
  bool mapped_ = false;
  UINT evictionPriority_ = 0;
};

Buffer* asBuffer(ID3D11Resource* resource);
Buffer* asBuffer(ID3D11Buffer* buffer);

}  // namespace d3d11
