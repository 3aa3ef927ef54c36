// ID3D11SamplerState, resolved once into the texture unit's sampler description.
// Anisotropic and comparison filters are not offered.  Internal to platform/d3d11.
#pragma once

#include <d3d11.h>

#include "device_child.h"
#include "gpu/core/texture_unit.h"

namespace d3d11 {

class SamplerState final : public DeviceChild<ID3D11SamplerState> {
 public:
  static HRESULT create(Device* device, const D3D11_SAMPLER_DESC* desc, SamplerState** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  void STDMETHODCALLTYPE GetDesc(D3D11_SAMPLER_DESC* desc) override;

  const gpu::SamplerDesc& samplerDesc() const { return resolved_; }

 private:
  SamplerState(Device* device, const D3D11_SAMPLER_DESC& desc, const gpu::SamplerDesc& resolved);
  ~SamplerState() override = default;

  D3D11_SAMPLER_DESC desc_;
  gpu::SamplerDesc resolved_;
};

SamplerState* asSamplerState(ID3D11SamplerState* state);

}  // namespace d3d11
