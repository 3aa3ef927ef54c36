/*
 * Resolves a Direct3D blend description into the pipeline's own blend state once, at creation.
 * BlendState::create passes each target that counts to translateTarget, which maps factors and
 * operations through translateFactor and translateOp; the first value that has no counterpart ends
 * creation with E_INVALIDARG before any object exists. The finished object holds both forms: the
 * description as given, for GetDesc, and the resolved one, for the pipeline.
 */
#include "blend_state.h"

#include "device_child_impl.h"
#include "diagnostics.h"
#include "own_object.h"

namespace d3d11 {

namespace {

// False means the factor cannot be used in this slot. The alpha equation takes no color operand,
// so D3D11_BLEND_DEST_COLOR is accepted for SrcBlend but refused for SrcBlendAlpha. A refused
// color factor has still been written to out, so out counts only when the result is true.
bool translateFactor(D3D11_BLEND blend, bool alphaChannel, gpu::BlendFactor& out) {
  using F = gpu::BlendFactor;
  switch (blend) {
    case D3D11_BLEND_ZERO: out = F::Zero; return true;
    case D3D11_BLEND_ONE: out = F::One; return true;
    case D3D11_BLEND_SRC_COLOR: out = F::SrcColor; return !alphaChannel;
    case D3D11_BLEND_INV_SRC_COLOR: out = F::InvSrcColor; return !alphaChannel;
    case D3D11_BLEND_SRC_ALPHA: out = F::SrcAlpha; return true;
    case D3D11_BLEND_INV_SRC_ALPHA: out = F::InvSrcAlpha; return true;
    case D3D11_BLEND_DEST_ALPHA: out = F::DestAlpha; return true;
    case D3D11_BLEND_INV_DEST_ALPHA: out = F::InvDestAlpha; return true;
    case D3D11_BLEND_DEST_COLOR: out = F::DestColor; return !alphaChannel;
    case D3D11_BLEND_INV_DEST_COLOR: out = F::InvDestColor; return !alphaChannel;
    case D3D11_BLEND_SRC_ALPHA_SAT: out = F::SrcAlphaSat; return true;
    case D3D11_BLEND_BLEND_FACTOR: out = F::BlendFactor; return true;
    case D3D11_BLEND_INV_BLEND_FACTOR: out = F::InvBlendFactor; return true;
    default: return false;  // dual-source factors and unknown values
  }
}

bool translateOp(D3D11_BLEND_OP op, gpu::BlendOp& out) {
  using O = gpu::BlendOp;
  switch (op) {
    case D3D11_BLEND_OP_ADD: out = O::Add; return true;
    case D3D11_BLEND_OP_SUBTRACT: out = O::Subtract; return true;
    case D3D11_BLEND_OP_REV_SUBTRACT: out = O::RevSubtract; return true;
    case D3D11_BLEND_OP_MIN: out = O::Min; return true;
    case D3D11_BLEND_OP_MAX: out = O::Max; return true;
  }
  return false;
}

// A disabled target's factors are not validated, as in Direct3D 11.
bool translateTarget(const D3D11_RENDER_TARGET_BLEND_DESC& in, int index,
                     gpu::RenderTargetBlend& out) {
  out.enable = in.BlendEnable != FALSE;
  // One bit per color channel; higher bits are dropped, so 0x1F becomes 0xF.
  out.writeMask = in.RenderTargetWriteMask & 0xF;
  // The write mask is set before this exit because it limits color writes even with blending off.
  if (!out.enable) return true;
  if (!translateFactor(in.SrcBlend, false, out.src) ||
      !translateFactor(in.DestBlend, false, out.dest) ||
      !translateFactor(in.SrcBlendAlpha, true, out.srcAlpha) ||
      !translateFactor(in.DestBlendAlpha, true, out.destAlpha)) {
    // The chain above stops at the first refused factor without saying which, so all four are
    // printed.
    report("CreateBlendState: render target %d has an unsupported blend factor (%d, %d, %d, %d)",
           index, int(in.SrcBlend), int(in.DestBlend), int(in.SrcBlendAlpha),
           int(in.DestBlendAlpha));
    return false;
  }
  if (!translateOp(in.BlendOp, out.op) || !translateOp(in.BlendOpAlpha, out.opAlpha)) {
    report("CreateBlendState: render target %d has an unknown blend operation (%d, %d)", index,
           int(in.BlendOp), int(in.BlendOpAlpha));
    return false;
  }
  return true;
}

// Zeroed memory alone would not do: the Direct3D blend enums start at 1, and a write mask of 0
// would block all color output.
D3D11_BLEND_DESC makeDefaultDesc() {
  D3D11_BLEND_DESC desc = {};
  for (D3D11_RENDER_TARGET_BLEND_DESC& target : desc.RenderTarget) {
    target.BlendEnable = FALSE;
    target.SrcBlend = D3D11_BLEND_ONE;
    target.DestBlend = D3D11_BLEND_ZERO;
    target.BlendOp = D3D11_BLEND_OP_ADD;
    target.SrcBlendAlpha = D3D11_BLEND_ONE;
    target.DestBlendAlpha = D3D11_BLEND_ZERO;
    target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  }
  return desc;
}

}  // namespace

const D3D11_BLEND_DESC& BlendState::defaultDesc() {
  static const D3D11_BLEND_DESC desc = makeDefaultDesc();
  return desc;
}

HRESULT BlendState::create(Device* device, const D3D11_BLEND_DESC* desc, BlendState** out) {
  if (out != nullptr) *out = nullptr;
  if (desc == nullptr) {
    report("CreateBlendState: no description");
    return E_INVALIDARG;
  }
  if (desc->AlphaToCoverageEnable) {
    report("CreateBlendState: alpha-to-coverage is unsupported (no multisampling)");
    return E_INVALIDARG;
  }
  gpu::BlendState resolved;
  resolved.independentBlend = desc->IndependentBlendEnable != FALSE;
  // Without independent blending only target 0 is read, so invalid values in the other targets do
  // not fail the call.
  const int targets = resolved.independentBlend ? gpu::kMaxRenderTargets : 1;
  for (int i = 0; i < targets; ++i)
    if (!translateTarget(desc->RenderTarget[i], i, resolved.targets[i])) return E_INVALIDARG;
  // Gives the remaining targets target 0's settings, so each entry of resolved.targets is filled
  // in either mode.
  for (int i = targets; i < gpu::kMaxRenderTargets; ++i) resolved.targets[i] = resolved.targets[0];
  if (out == nullptr) return S_FALSE;
  *out = new BlendState(device, *desc, resolved);
  return S_OK;
}

BlendState::BlendState(Device* device, const D3D11_BLEND_DESC& desc,
                       const gpu::BlendState& resolved)
    : DeviceChild(device), desc_(desc), resolved_(resolved) {}

HRESULT BlendState::QueryInterface(REFIID riid, void** object) {
  const bool known = riid == IID_IUnknown || riid == IID_ID3D11DeviceChild ||
                     riid == IID_ID3D11BlendState;
  return answerInterface(static_cast<ID3D11BlendState*>(this), known, object);
}

// Returns the caller's values, not the resolved ones: with independent blending off, targets 1 and
// up may differ here from the copies of target 0 in resolved_.
void BlendState::GetDesc(D3D11_BLEND_DESC* desc) {
  if (desc != nullptr) *desc = desc_;
}

BlendState* asBlendState(ID3D11BlendState* state) { return ownObject<BlendState>(state); }

}  // namespace d3d11
