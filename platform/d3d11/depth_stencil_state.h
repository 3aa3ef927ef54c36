// ID3D11DepthStencilState, resolved once into the pipeline's depth test.
// Stencil testing is not offered.  Internal to platform/d3d11.
#pragma once

#include <d3d11.h>

#include "device_child.h"
#include "gpu/pipeline/pipeline.h"

namespace d3d11 {

class DepthStencilState final : public DeviceChild<ID3D11DepthStencilState> {
 public:
  static HRESULT create(Device* device, const D3D11_DEPTH_STENCIL_DESC* desc,
                        DepthStencilState** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  void STDMETHODCALLTYPE GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) override;

  const gpu::DepthState& depthState() const { return resolved_; }

 private:
  DepthStencilState(Device* device, const D3D11_DEPTH_STENCIL_DESC& desc,
                    const gpu::DepthState& resolved);
  ~DepthStencilState() override = default;

  D3D11_DEPTH_STENCIL_DESC desc_;
  gpu::DepthState resolved_;
};

DepthStencilState* asDepthStencilState(ID3D11DepthStencilState* state);

// D3D11_COMPARISON_FUNC -> gpu::CompareFunc; false for an unknown value.
bool translateComparison(D3D11_COMPARISON_FUNC func, gpu::CompareFunc& out);

}  // namespace d3d11
