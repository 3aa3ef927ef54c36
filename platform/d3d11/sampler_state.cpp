/*
 * Validates a sampler description and translates it into the form the texture unit samples with.
 * Creation decodes the filter's bits, maps the three address modes and copies the remaining
 * values, and it allocates the object only when all of that succeeds. The original description is
 * kept beside the resolved one, so GetDesc returns exactly what was passed in.
 */
#include "sampler_state.h"

#include "device_child_impl.h"
#include "diagnostics.h"
#include "own_object.h"

namespace d3d11 {

namespace {

// D3D11_FILTER is a bit field: a set bit selects linear filtering for that stage and a clear one
// selects point.
constexpr UINT kLinearMip = 0x1, kLinearMag = 0x4, kLinearMin = 0x10;
constexpr UINT kAnisotropic = 0x40, kComparison = 0x80;
constexpr UINT kKnownFilterBits = kLinearMip | kLinearMag | kLinearMin | kAnisotropic | kComparison;

// The switch has no default; a value outside the enumeration falls through to false and leaves out
// untouched.
bool translateAddress(D3D11_TEXTURE_ADDRESS_MODE mode, gpu::AddressMode& out) {
  using A = gpu::AddressMode;
  switch (mode) {
    case D3D11_TEXTURE_ADDRESS_WRAP: out = A::Wrap; return true;
    case D3D11_TEXTURE_ADDRESS_MIRROR: out = A::Mirror; return true;
    case D3D11_TEXTURE_ADDRESS_CLAMP: out = A::Clamp; return true;
    case D3D11_TEXTURE_ADDRESS_BORDER: out = A::Border; return true;
    case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE: out = A::MirrorOnce; return true;
  }
  return false;
}

}  // namespace

HRESULT SamplerState::create(Device* device, const D3D11_SAMPLER_DESC* desc, SamplerState** out) {
  if (out != nullptr) *out = nullptr;
  if (desc == nullptr) {
    report("CreateSamplerState: no description");
    return E_INVALIDARG;
  }
  const UINT filter = UINT(desc->Filter);
  // Runs before the unsupported test so that undefined bits are reported as unknown: 0x2 stops
  // here, while 0x55 gets past and is refused below as anisotropic.
  if ((filter & ~kKnownFilterBits) != 0) {
    report("CreateSamplerState: unknown filter 0x%x", filter);
    return E_INVALIDARG;
  }
  if (filter & (kAnisotropic | kComparison)) {
    report("CreateSamplerState: filter 0x%x is unsupported (no anisotropic or comparison "
           "filtering)",
           filter);
    return E_INVALIDARG;
  }
  // No accepted filter uses this value and it is not copied into resolved; it is only
  // range-checked, and 0 passes.
  if (desc->MaxAnisotropy > 16) {
    report("CreateSamplerState: max anisotropy %u is above 16", desc->MaxAnisotropy);
    return E_INVALIDARG;
  }
  gpu::SamplerDesc resolved;
  // For filter 0x14 the bits 0x4 and 0x10 are set and 0x1 is clear, which gives linear
  // magnification and minification with point sampling between mips.
  resolved.mipFilter = (filter & kLinearMip) ? gpu::Filter::Linear : gpu::Filter::Point;
  resolved.magFilter = (filter & kLinearMag) ? gpu::Filter::Linear : gpu::Filter::Point;
  resolved.minFilter = (filter & kLinearMin) ? gpu::Filter::Linear : gpu::Filter::Point;
  // A failure may leave resolved partly filled, which does no harm as it is a local that is then
  // dropped.
  if (!translateAddress(desc->AddressU, resolved.addressU) ||
      !translateAddress(desc->AddressV, resolved.addressV) ||
      !translateAddress(desc->AddressW, resolved.addressW)) {
    report("CreateSamplerState: unknown address mode (%d, %d, %d)", int(desc->AddressU),
           int(desc->AddressV), int(desc->AddressW));
    return E_INVALIDARG;
  }
  for (int c = 0; c < 4; ++c) resolved.borderColor[c] = desc->BorderColor[c];
  resolved.mipLodBias = desc->MipLODBias;
  resolved.minLod = desc->MinLOD;
  resolved.maxLod = desc->MaxLOD;
  // Direct3D 11 samplers address textures in normalized coordinates, and the description has no
  // field for it, so the value is fixed here.
  resolved.normalizedCoords = true;
  // A null out makes this a validation-only call, answered with S_FALSE.
  if (out == nullptr) return S_FALSE;
  *out = new SamplerState(device, *desc, resolved);
  return S_OK;
}

SamplerState::SamplerState(Device* device, const D3D11_SAMPLER_DESC& desc,
                           const gpu::SamplerDesc& resolved)
    : DeviceChild(device), desc_(desc), resolved_(resolved) {}

HRESULT SamplerState::QueryInterface(REFIID riid, void** object) {
  const bool known = riid == IID_IUnknown || riid == IID_ID3D11DeviceChild ||
                     riid == IID_ID3D11SamplerState;
  return answerInterface(static_cast<ID3D11SamplerState*>(this), known, object);
}

void SamplerState::GetDesc(D3D11_SAMPLER_DESC* desc) {
  if (desc != nullptr) *desc = desc_;
}

SamplerState* asSamplerState(ID3D11SamplerState* state) {
  return ownObject<SamplerState>(state);
}

}  // namespace d3d11
