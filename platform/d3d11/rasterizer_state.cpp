/*
 * Validates a rasterizer description and translates it into the pipeline's raster state. Creation
 * refuses what the pipeline does not offer instead of ignoring it, and allocates the object only
 * after the last check. The object keeps both forms: the caller's description, returned unchanged
 * by GetDesc, and the resolved state for drawing.
 */
#include "rasterizer_state.h"

#include "device_child_impl.h"
#include "diagnostics.h"
#include "own_object.h"

namespace d3d11 {

HRESULT RasterizerState::create(Device* device, const D3D11_RASTERIZER_DESC* desc,
                                RasterizerState** out) {
  if (out != nullptr) *out = nullptr;
  if (desc == nullptr) {
    report("CreateRasterizerState: no description");
    return E_INVALIDARG;
  }
  if (desc->FillMode != D3D11_FILL_SOLID) {
    report("CreateRasterizerState: fill mode %d is unsupported (solid fill only)",
           int(desc->FillMode));
    return E_INVALIDARG;
  }
  gpu::RasterState resolved;
  switch (desc->CullMode) {
    case D3D11_CULL_NONE: resolved.cull = gpu::CullMode::None; break;
    case D3D11_CULL_FRONT: resolved.cull = gpu::CullMode::Front; break;
    case D3D11_CULL_BACK: resolved.cull = gpu::CullMode::Back; break;
    default:
      report("CreateRasterizerState: unknown cull mode %d", int(desc->CullMode));
      return E_INVALIDARG;
  }
  // Exact comparison with zero is intended: any bias at all would alter depth values, so only
  // descriptions that ask for none pass.
  if (desc->DepthBias != 0 || desc->DepthBiasClamp != 0.0f || desc->SlopeScaledDepthBias != 0.0f) {
    report("CreateRasterizerState: depth bias is unsupported");
    return E_INVALIDARG;
  }
  // Every target has one sample, so MultisampleEnable changes nothing that is drawn here.
  if (desc->AntialiasedLineEnable && !desc->MultisampleEnable) {
    report("CreateRasterizerState: antialiased lines are unsupported");
    return E_INVALIDARG;
  }
  // BOOL is an integer type, so any nonzero value counts as true; comparing with TRUE would miss a
  // value such as 2.
  resolved.frontCounterClockwise = desc->FrontCounterClockwise != FALSE;
  resolved.depthClip = desc->DepthClipEnable != FALSE;
  resolved.scissorEnable = desc->ScissorEnable != FALSE;
  // With no output pointer the call only validates, and S_FALSE tells the caller that the
  // description would have been accepted.
  if (out == nullptr) return S_FALSE;
  *out = new RasterizerState(device, *desc, resolved);
  return S_OK;
}

RasterizerState::RasterizerState(Device* device, const D3D11_RASTERIZER_DESC& desc,
                                 const gpu::RasterState& resolved)
    : DeviceChild(device), desc_(desc), resolved_(resolved) {}

HRESULT RasterizerState::QueryInterface(REFIID riid, void** object) {
  const bool known = riid == IID_IUnknown || riid == IID_ID3D11DeviceChild ||
                     riid == IID_ID3D11RasterizerState;
  return answerInterface(static_cast<ID3D11RasterizerState*>(this), known, object);
}

void RasterizerState::GetDesc(D3D11_RASTERIZER_DESC* desc) {
  if (desc != nullptr) *desc = desc_;
}

RasterizerState* asRasterizerState(ID3D11RasterizerState* state) {
  return ownObject<RasterizerState>(state);
}

}  // namespace d3d11
