// ID3D11RasterizerState, resolved once into the pipeline's raster state (the
// scissor rectangle itself is the context's).  Internal to platform/d3d11.
#pragma once

#include <d3d11.h>

#include "device_child.h"
#include "gpu/pipeline/pipeline.h"

namespace d3d11 {

class RasterizerState final : public DeviceChild<ID3D11RasterizerState> {
 public:
  static HRESULT create(Device* device, const D3D11_RASTERIZER_DESC* desc, RasterizerState** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  void STDMETHODCALLTYPE GetDesc(D3D11_RASTERIZER_DESC* desc) override;

  const gpu::RasterState& rasterState() const { return resolved_; }

 private:
  RasterizerState(Device* device, const D3D11_RASTERIZER_DESC& desc,
                  const gpu::RasterState& resolved);
  ~RasterizerState() override = default;

  D3D11_RASTERIZER_DESC desc_;
  gpu::RasterState resolved_;
};

RasterizerState* asRasterizerState(ID3D11RasterizerState* state);

}  // namespace d3d11
