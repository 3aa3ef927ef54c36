// ID3D11BlendState, resolved once into the pipeline's blend description.
// Internal to platform/d3d11.
#pragma once

#include <d3d11.h>

#include "device_child.h"
#include "gpu/pipeline/pipeline.h"

namespace d3d11 {

class BlendState final : public DeviceChild<ID3D11BlendState> {
 public:
  static HRESULT create(Device* device, const D3D11_BLEND_DESC* desc, BlendState** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  void STDMETHODCALLTYPE GetDesc(D3D11_BLEND_DESC* desc) override;

  // Targets and independence; blend factor and sample mask are the context's.
  const gpu::BlendState& blendState() const { return resolved_; }

  // The state Direct3D 11 uses when none is bound.
  static const D3D11_BLEND_DESC& defaultDesc();

 private:
  BlendState(Device* device, const D3D11_BLEND_DESC& desc, const gpu::BlendState& resolved);
  ~BlendState() override = default;

  D3D11_BLEND_DESC desc_;
  gpu::BlendState resolved_;
};

BlendState* asBlendState(ID3D11BlendState* state);

}  // namespace d3d11
