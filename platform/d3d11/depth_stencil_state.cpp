/*
 * Turns a Direct3D depth-stencil description into an object that holds it in two forms: the
 * program's own description, which GetDesc returns unchanged, and the gpu::DepthState that the
 * layer reads through depthState(). Every check happens in create, because the constructor stores
 * its arguments as they come. Neither form changes after construction, so a binding can use the
 * resolved one without translating again.
 */
#include "depth_stencil_state.h"

#include "device_child_impl.h"
#include "diagnostics.h"
#include "own_object.h"

namespace d3d11 {

// On false, out keeps its previous value, so the result must be tested before out is used.
bool translateComparison(D3D11_COMPARISON_FUNC func, gpu::CompareFunc& out) {
  using C = gpu::CompareFunc;
  switch (func) {
    case D3D11_COMPARISON_NEVER: out = C::Never; return true;
    case D3D11_COMPARISON_LESS: out = C::Less; return true;
    case D3D11_COMPARISON_EQUAL: out = C::Equal; return true;
    case D3D11_COMPARISON_LESS_EQUAL: out = C::LessEqual; return true;
    case D3D11_COMPARISON_GREATER: out = C::Greater; return true;
    case D3D11_COMPARISON_NOT_EQUAL: out = C::NotEqual; return true;
    case D3D11_COMPARISON_GREATER_EQUAL: out = C::GreaterEqual; return true;
    case D3D11_COMPARISON_ALWAYS: out = C::Always; return true;
  }
  // Reached by values outside 1 to 8, such as the 0 of a zero-filled description.
  return false;
}

HRESULT DepthStencilState::create(Device* device, const D3D11_DEPTH_STENCIL_DESC* desc,
                                  DepthStencilState** out) {
  if (out != nullptr) *out = nullptr;
  if (desc == nullptr) {
    report("CreateDepthStencilState: no description");
    return E_INVALIDARG;
  }
  if (desc->StencilEnable) {
    report("CreateDepthStencilState: stencil testing is unsupported");
    return E_INVALIDARG;
  }
  gpu::DepthState resolved;
  // Checked even with DepthEnable off, so a disabled depth test still needs a valid function.
  if (!translateComparison(desc->DepthFunc, resolved.func)) {
    report("CreateDepthStencilState: unknown depth function %d", int(desc->DepthFunc));
    return E_INVALIDARG;
  }
  if (desc->DepthWriteMask != D3D11_DEPTH_WRITE_MASK_ZERO &&
      desc->DepthWriteMask != D3D11_DEPTH_WRITE_MASK_ALL) {
    report("CreateDepthStencilState: unknown depth write mask %d", int(desc->DepthWriteMask));
    return E_INVALIDARG;
  }
  // BOOL is an integer and any nonzero value means on: 2 resolves to true.
  resolved.enable = desc->DepthEnable != FALSE;
  // With the depth test off Direct3D 11 writes no depth either.
  resolved.write = resolved.enable && desc->DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL;
  // Placed after all checks, so a call without an output gets the same errors as a real one.
  if (out == nullptr) return S_FALSE;
  *out = new DepthStencilState(device, *desc, resolved);
  return S_OK;
}

DepthStencilState::DepthStencilState(Device* device, const D3D11_DEPTH_STENCIL_DESC& desc,
                                     const gpu::DepthState& resolved)
    : DeviceChild(device), desc_(desc), resolved_(resolved) {}

HRESULT DepthStencilState::QueryInterface(REFIID riid, void** object) {
  const bool known = riid == IID_IUnknown || riid == IID_ID3D11DeviceChild ||
                     riid == IID_ID3D11DepthStencilState;
  return answerInterface(static_cast<ID3D11DepthStencilState*>(this), known, object);
}

void DepthStencilState::GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) {
  if (desc != nullptr) *desc = desc_;
}

DepthStencilState* asDepthStencilState(ID3D11DepthStencilState* state) {
  return ownObject<DepthStencilState>(state);
}

}  // namespace d3d11
