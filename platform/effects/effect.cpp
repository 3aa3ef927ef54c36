// The effect object (effect.h): built from a validated compiled effect, it
// creates the state objects and shaders the passes use, and Apply binds a
// pass's shaders, constant buffers (re-uploaded when a variable changed),
// resources, samplers and states.
// After the helpers that turn the format's state records into descriptions,
// the sections: binding one stage of a pass; pass and technique; the effect.
#include "effect.h"

#include <algorithm>
#include <cstring>

#include "constant_packing.h"

namespace fx {
namespace {

// An unhandled kind yields kStageCount, one past the last real stage. createShader has no case for
// that value and refuses the shader with E_INVALIDARG, so it never serves as an index into a
// pass's shader array.
uint32_t stageOfKind(d3dc::ShaderKind kind) {
  switch (kind) {
    case d3dc::ShaderKind::Vertex: return kVertexStage;
    case d3dc::ShaderKind::Geometry: return kGeometryStage;
    case d3dc::ShaderKind::Pixel: return kPixelStage;
  }
  return kStageCount;
}

// The record holds the numeric values of the Direct3D enums, so each field is cast across with no
// mapping table. Nothing is range-checked here; what gets through is left to the device, which can
// refuse it in createStates.
D3D11_SAMPLER_DESC samplerDesc(const SamplerDescData& s) {
  D3D11_SAMPLER_DESC d{};
  d.Filter = static_cast<D3D11_FILTER>(s.filter);
  d.AddressU = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(s.addressU);
  d.AddressV = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(s.addressV);
  d.AddressW = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(s.addressW);
  d.MipLODBias = s.mipLodBias;
  d.MaxAnisotropy = s.maxAnisotropy;
  d.ComparisonFunc = static_cast<D3D11_COMPARISON_FUNC>(s.comparisonFunc);
  for (int i = 0; i < 4; ++i) d.BorderColor[i] = s.borderColor[i];
  d.MinLOD = s.minLod;
  d.MaxLOD = s.maxLod;
  return d;
}

D3D11_BLEND_DESC blendDesc(const BlendDescData& b) {
  D3D11_BLEND_DESC d{};
  d.AlphaToCoverageEnable = b.alphaToCoverageEnable;
  d.IndependentBlendEnable = b.independentBlendEnable;
  // All eight targets are copied even when independent blending is off. Direct3D then reads only
  // RenderTarget[0] and ignores the rest.
  for (int i = 0; i < 8; ++i) {
    const RenderTargetBlendData& s = b.renderTarget[i];
    D3D11_RENDER_TARGET_BLEND_DESC& t = d.RenderTarget[i];
    t.BlendEnable = s.blendEnable;
    t.SrcBlend = static_cast<D3D11_BLEND>(s.srcBlend);
    t.DestBlend = static_cast<D3D11_BLEND>(s.destBlend);
    t.BlendOp = static_cast<D3D11_BLEND_OP>(s.blendOp);
    t.SrcBlendAlpha = static_cast<D3D11_BLEND>(s.srcBlendAlpha);
    t.DestBlendAlpha = static_cast<D3D11_BLEND>(s.destBlendAlpha);
    t.BlendOpAlpha = static_cast<D3D11_BLEND_OP>(s.blendOpAlpha);
    // The format stores the mask in 32 bits and Direct3D takes 8, so the cast keeps the low byte
    // only: 0x10F would become 0x0F.
    t.RenderTargetWriteMask = static_cast<UINT8>(s.renderTargetWriteMask);
  }
  return d;
}

D3D11_DEPTH_STENCILOP_DESC stencilOp(const StencilOpData& s) {
  D3D11_DEPTH_STENCILOP_DESC d{};
  d.StencilFailOp = static_cast<D3D11_STENCIL_OP>(s.failOp);
  d.StencilDepthFailOp = static_cast<D3D11_STENCIL_OP>(s.depthFailOp);
  d.StencilPassOp = static_cast<D3D11_STENCIL_OP>(s.passOp);
  d.StencilFunc = static_cast<D3D11_COMPARISON_FUNC>(s.func);
  return d;
}

D3D11_DEPTH_STENCIL_DESC depthStencilDesc(const DepthStencilDescData& s) {
  D3D11_DEPTH_STENCIL_DESC d{};
  d.DepthEnable = s.depthEnable;
  d.DepthWriteMask = static_cast<D3D11_DEPTH_WRITE_MASK>(s.depthWriteMask);
  d.DepthFunc = static_cast<D3D11_COMPARISON_FUNC>(s.depthFunc);
  d.StencilEnable = s.stencilEnable;
  d.StencilReadMask = static_cast<UINT8>(s.stencilReadMask);
  d.StencilWriteMask = static_cast<UINT8>(s.stencilWriteMask);
  d.FrontFace = stencilOp(s.frontFace);
  d.BackFace = stencilOp(s.backFace);
  return d;
}

D3D11_RASTERIZER_DESC rasterizerDesc(const RasterizerDescData& s) {
  D3D11_RASTERIZER_DESC d{};
  d.FillMode = static_cast<D3D11_FILL_MODE>(s.fillMode);
  d.CullMode = static_cast<D3D11_CULL_MODE>(s.cullMode);
  d.FrontCounterClockwise = s.frontCounterClockwise;
  d.DepthBias = s.depthBias;
  d.DepthBiasClamp = s.depthBiasClamp;
  d.SlopeScaledDepthBias = s.slopeScaledDepthBias;
  d.DepthClipEnable = s.depthClipEnable;
  d.ScissorEnable = s.scissorEnable;
  d.MultisampleEnable = s.multisampleEnable;
  d.AntialiasedLineEnable = s.antialiasedLineEnable;
  return d;
}

// The lookups return this shared placeholder instead of null when nothing matches, so callers can
// chain calls and test IsValid at the end. It is a function-local static, built on first use and
// shared by every effect, so callers must not delete it.
EffectVariable& invalidVariable() {
  static EffectVariable invalid;
  return invalid;
}
EffectTechnique& invalidTechnique() {
  static EffectTechnique invalid;
  return invalid;
}
// Built without an effect, so its effect_ stays null: IsValid reports FALSE, and GetDesc and Apply
// return E_FAIL without touching the context.
EffectPass& invalidPass() {
  static EffectPass invalid;
  return invalid;
}

// ---- binding one stage of a pass ----

void setShader(ID3D11DeviceContext* c, uint32_t stage, IUnknown* shader) {
  // The casts are unchecked, so the object must have been created for this stage; Effect::build
  // makes sure of that before any pass exists. A null shader stays null through the cast and
  // switches the stage off.
  switch (stage) {
    case kVertexStage: c->VSSetShader(static_cast<ID3D11VertexShader*>(shader), nullptr, 0); break;
    case kGeometryStage: c->GSSetShader(static_cast<ID3D11GeometryShader*>(shader), nullptr, 0); break;
    case kPixelStage: c->PSSetShader(static_cast<ID3D11PixelShader*>(shader), nullptr, 0); break;
  }
}

void setConstantBuffer(ID3D11DeviceContext* c, uint32_t stage, uint32_t slot, ID3D11Buffer* buffer) {
  switch (stage) {
    // The Direct3D call takes an array of pointers, and the address of the parameter serves as an
    // array of one. A null pointer empties the slot; the same holds for the resource and sampler
    // setters below.
    case kVertexStage: c->VSSetConstantBuffers(slot, 1, &buffer); break;
    case kGeometryStage: c->GSSetConstantBuffers(slot, 1, &buffer); break;
    case kPixelStage: c->PSSetConstantBuffers(slot, 1, &buffer); break;
  }
}

void setResource(ID3D11DeviceContext* c, uint32_t stage, uint32_t slot, ID3D11ShaderResourceView* view) {
  switch (stage) {
    case kVertexStage: c->VSSetShaderResources(slot, 1, &view); break;
    case kGeometryStage: c->GSSetShaderResources(slot, 1, &view); break;
    case kPixelStage: c->PSSetShaderResources(slot, 1, &view); break;
  }
}

void setSampler(ID3D11DeviceContext* c, uint32_t stage, uint32_t slot, ID3D11SamplerState* sampler) {
  switch (stage) {
    case kVertexStage: c->VSSetSamplers(slot, 1, &sampler); break;
    case kGeometryStage: c->GSSetSamplers(slot, 1, &sampler); break;
    case kPixelStage: c->PSSetSamplers(slot, 1, &sampler); break;
  }
}

// Uploads a constant buffer when a member's variable changed since it was last
// made current.  When no variable of the effect changed since, its members are
// not looked at.
void refresh(ID3D11DeviceContext* c, ConstantBufferBinding& cb, uint64_t effectVersion) {
  // Fast path: no numeric variable of the whole effect has changed since this buffer was last
  // checked, so its members cannot have changed either.
  if (cb.uploaded && cb.checkedVersion == effectVersion) return;
  uint64_t newest = 0;
  for (const auto& member : cb.members) newest = std::max(newest, member.second->version());
  // The first call uploads whatever the versions say, because a new effect has a count of 0 and
  // the comparison alone would never hold for variables still at version 0.
  if (!cb.uploaded || newest > cb.checkedVersion) {
    // Every member is packed again, not just the changed ones. The upload passes no box and so
    // replaces the entire buffer, including bytes that no variable feeds, which keep the zeros the
    // shadow started with.
    for (const auto& member : cb.members) packMember(member.first, member.second->value(), cb.shadow);
    if (cb.buffer) c->UpdateSubresource(cb.buffer, 0, nullptr, cb.shadow.data(), 0, 0);
    cb.uploaded = true;
  }
  // Recorded even when nothing was uploaded, so the fast path works next time. Example: the buffer
  // was checked at count 5, its members last changed at 3 and 4, and another variable moves the
  // count to 7. The newest member version, 4, is not above 5, so there is no upload; 7 is stored,
  // and the next call at count 7 returns at once.
  cb.checkedVersion = effectVersion;
}

void bindShader(ID3D11DeviceContext* c, EffectShader& s, uint64_t effectVersion) {
  for (ConstantBufferBinding& cb : s.constantBuffers) {
    refresh(c, cb, effectVersion);
    // Bound on every call, even when refresh had nothing to upload, because the context's slots
    // are shared and another pass may have put its own buffer there.
    setConstantBuffer(c, s.stage, cb.slot, cb.buffer);
  }
  // Views and samplers are fetched from their variables each time. The effect's change count
  // covers numeric variables only, so it could not tell that a view was replaced.
  for (const ResourceSlot& t : s.textures) setResource(c, s.stage, t.slot, t.variable->resource());
  for (const ResourceSlot& t : s.samplers) setSampler(c, s.stage, t.slot, t.variable->sampler());
}

}  // namespace

// ---- pass and technique ----

HRESULT EffectPass::GetDesc(D3DX11_PASS_DESC* desc) {
  if (!effect_ || desc == nullptr) return E_FAIL;
  *desc = D3DX11_PASS_DESC{};
  // The name points into the pass's own copy, so it stays valid only as long as the effect that
  // owns the pass.
  desc->Name = pass_.name.c_str();
  desc->StencilRef = pass_.stencilRef;
  desc->SampleMask = pass_.sampleMask;
  for (int i = 0; i < 4; ++i) desc->BlendFactor[i] = pass_.blendFactor[i];
  return S_OK;
}

HRESULT EffectPass::Apply(UINT flags, ID3D11DeviceContext* context) {
  // No flags are supported, so a nonzero value is refused before any state changes.
  if (!effect_ || context == nullptr || flags != 0) return E_FAIL;
  for (uint32_t stage = 0; stage < kStageCount; ++stage) {
    // A clear bit leaves whatever shader the context already has at that stage. A set bit with
    // index -1 is different: it binds null. With setsShader 0b101, the vertex and pixel stages are
    // set and the geometry stage is left alone.
    if (!(pass_.setsShader & (1u << stage))) continue;
    EffectShader* shader = effect_->shader(pass_.shader[stage]);
    setShader(context, stage, shader ? shader->object : nullptr);
    if (shader) bindShader(context, *shader, effect_->version());
  }
  // Of the two negative values, kStateUnchanged (-1) skips the call, while kStateDefault (-2) goes
  // through: the accessor turns any negative index into null, which selects Direct3D's default
  // state. The blend factor and sample mask are then still applied. Depth-stencil and rasterizer
  // states follow the same rule.
  if (pass_.blendState != kStateUnchanged)
    context->OMSetBlendState(effect_->blendState(pass_.blendState), pass_.blendFactor, pass_.sampleMask);
  if (pass_.depthStencilState != kStateUnchanged)
    context->OMSetDepthStencilState(effect_->depthStencilState(pass_.depthStencilState), pass_.stencilRef);
  if (pass_.rasterizerState != kStateUnchanged)
    context->RSSetState(effect_->rasterizerState(pass_.rasterizerState));
  return S_OK;
}

EffectTechnique::EffectTechnique(Effect* effect, const Technique& technique)
    : valid_(true), name_(technique.name) {
  for (const Pass& p : technique.passes) {
    // passNames_ and passes_ grow together, so an index found in one is valid in the other;
    // GetPassByName depends on this.
    passNames_.push_back(p.name);
    passes_.push_back(std::make_unique<EffectPass>(effect, p));
  }
}

HRESULT EffectTechnique::GetDesc(D3DX11_TECHNIQUE_DESC* desc) {
  if (!valid_ || desc == nullptr) return E_FAIL;
  *desc = D3DX11_TECHNIQUE_DESC{};
  desc->Name = name_.c_str();
  desc->Passes = static_cast<UINT>(passes_.size());
  return S_OK;
}

ID3DX11EffectPass* EffectTechnique::GetPassByIndex(UINT index) {
  return index < passes_.size() ? passes_[index].get() : &invalidPass();
}

ID3DX11EffectPass* EffectTechnique::GetPassByName(LPCSTR name) {
  // A null name ends the loop before it starts and gives the placeholder. If names repeat, the
  // first pass wins.
  for (size_t i = 0; name && i < passes_.size(); ++i)
    if (passNames_[i] == name) return passes_[i].get();
  return &invalidPass();
}

// ---- the effect ----

HRESULT Effect::create(ID3D11Device* device, EffectData&& data, Effect** out) {
  *out = nullptr;
  // The effect must stay at one address, because its variables keep a pointer to its change
  // counter and its passes keep a pointer to the effect itself.
  Effect* effect = new Effect();
  HRESULT hr = effect->build(device, std::move(data));
  if (FAILED(hr)) {
    // build may stop at any step. Whatever it had created by then is already stored in the
    // members, so the destructor can release it, and the caller's pointer stays null.
    effect->Release();
    return hr;
  }
  *out = effect;
  return S_OK;
}

// The order matters: states come first because sampler variables take pointers to them, then
// variables because shaders look them up by name, then shaders, and techniques last.
HRESULT Effect::build(ID3D11Device* device, EffectData&& data) {
  device_ = device;
  // The reference is taken before anything can fail, so that the destructor's Release of device_
  // is balanced on every path.
  device_->AddRef();
  data_ = std::move(data);

  HRESULT hr = createStates();
  if (FAILED(hr)) return hr;

  for (const Variable& v : data_.variables) {
    // The cast is unchecked and relies on the index naming a record of kind Sampler. A negative
    // index means the variable has no state block and starts without a sampler.
    ID3D11SamplerState* sampler = v.samplerState >= 0 ? static_cast<ID3D11SamplerState*>(states_[v.samplerState]) : nullptr;
    variables_.push_back(std::make_unique<EffectVariable>(v, &versionCounter_, sampler));
  }

  // Sized once up front, so each shader is filled in place and what a failed createShader had
  // already made is still found by the destructor.
  shaders_.resize(data_.shaders.size());
  for (size_t i = 0; i < data_.shaders.size(); ++i) {
    hr = createShader(data_.shaders[i], kStageCount, shaders_[i]);
    if (FAILED(hr)) return hr;
  }
  // Every pass must name a shader of the stage it sets.
  for (const Technique& t : data_.techniques)
    for (const Pass& p : t.passes)
      for (uint32_t stage = 0; stage < kStageCount; ++stage)
        if (p.shader[stage] >= 0 && shaders_[p.shader[stage]].stage != stage) return E_INVALIDARG;

  // Techniques are made only after the stage check above, since Apply hands shaders to setShader,
  // which casts by stage without looking.
  for (const Technique& t : data_.techniques) techniques_.push_back(std::make_unique<EffectTechnique>(this, t));
  return S_OK;
}

HRESULT Effect::createStates() {
  // Every slot starts as null, so if creation stops halfway the destructor skips the states that
  // were never made.
  states_.assign(data_.states.size(), nullptr);
  for (size_t i = 0; i < data_.states.size(); ++i) {
    const StateObject& s = data_.states[i];
    // Stays E_FAIL if the kind matches no case, so such a record fails the build instead of
    // leaving a null state.
    HRESULT hr = E_FAIL;
    switch (s.kind) {
      case StateKind::Sampler: {
        D3D11_SAMPLER_DESC d = samplerDesc(s.sampler);
        ID3D11SamplerState* o = nullptr;
        hr = device_->CreateSamplerState(&d, &o);
        states_[i] = o;
        break;
      }
      case StateKind::Blend: {
        D3D11_BLEND_DESC d = blendDesc(s.blend);
        ID3D11BlendState* o = nullptr;
        hr = device_->CreateBlendState(&d, &o);
        states_[i] = o;
        break;
      }
      case StateKind::DepthStencil: {
        D3D11_DEPTH_STENCIL_DESC d = depthStencilDesc(s.depthStencil);
        ID3D11DepthStencilState* o = nullptr;
        hr = device_->CreateDepthStencilState(&d, &o);
        states_[i] = o;
        break;
      }
      case StateKind::Rasterizer: {
        D3D11_RASTERIZER_DESC d = rasterizerDesc(s.rasterizer);
        ID3D11RasterizerState* o = nullptr;
        hr = device_->CreateRasterizerState(&d, &o);
        states_[i] = o;
        break;
      }
    }
    // A device that reports success but gives no object is also treated as a failure, so after
    // createStates every entry is non-null.
    if (FAILED(hr) || states_[i] == nullptr) return FAILED(hr) ? hr : E_FAIL;
  }
  return S_OK;
}

HRESULT Effect::createShader(const std::vector<uint8_t>& container, uint32_t, EffectShader& out) {
  d3dc::ShaderContainer parsed;
  std::string error;
  // The containers are first parsed here, as parseEffect leaves them unchecked. The reflection
  // supplies the stage and the names that link shader inputs to effect variables.
  if (!d3dc::parseShaderContainer(container.data(), container.size(), parsed, error)) return E_INVALIDARG;
  out.stage = stageOfKind(parsed.reflection.kind);
  HRESULT hr = E_INVALIDARG;
  switch (out.stage) {
    case kVertexStage: {
      ID3D11VertexShader* s = nullptr;
      hr = device_->CreateVertexShader(container.data(), container.size(), nullptr, &s);
      out.object = s;
      break;
    }
    case kGeometryStage: {
      ID3D11GeometryShader* s = nullptr;
      hr = device_->CreateGeometryShader(container.data(), container.size(), nullptr, &s);
      out.object = s;
      break;
    }
    case kPixelStage: {
      ID3D11PixelShader* s = nullptr;
      hr = device_->CreatePixelShader(container.data(), container.size(), nullptr, &s);
      out.object = s;
      break;
    }
    default: return E_INVALIDARG;
  }
  if (FAILED(hr) || out.object == nullptr) return FAILED(hr) ? hr : E_FAIL;

  // A linear search in which the first match wins. The pointers it returns stay valid because
  // variables_ is complete by now and each variable is its own heap object.
  auto variableNamed = [&](const std::string& name) -> EffectVariable* {
    for (auto& v : variables_)
      if (v->info().name == name) return v.get();
    return nullptr;
  };
  for (const d3dc::ConstantBuffer& cb : parsed.reflection.constantBuffers) {
    // Direct3D 11 limits: 14 constant buffer slots per stage and 4096 constants of 16 bytes, which
    // is 65536 bytes. Checking the size first also keeps the rounding below from overflowing.
    if (cb.size == 0 || cb.size > 65536 || cb.slot >= 14) return E_INVALIDARG;
    ConstantBufferBinding binding;
    binding.slot = cb.slot;
    // Direct3D needs a constant buffer size that is a multiple of 16. A size of 20 gives (20 + 15)
    // & ~15 = 32, while 32 stays 32.
    binding.shadow.assign((cb.size + 15) & ~15u, 0);
    for (const d3dc::ConstantBufferMember& m : cb.members) {
      EffectVariable* v = variableNamed(m.name);
      // A member with no numeric variable of the same name is left out rather than refused; its
      // bytes remain zero.
      if (v && v->info().kind == VariableKind::Numeric) binding.members.emplace_back(m, v);
    }
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = static_cast<UINT>(binding.shadow.size());
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    D3D11_SUBRESOURCE_DATA initial{binding.shadow.data(), 0, 0};
    hr = device_->CreateBuffer(&desc, &initial, &binding.buffer);
    if (FAILED(hr) || binding.buffer == nullptr) return FAILED(hr) ? hr : E_FAIL;
    // The binding has no destructor, so the move just copies the raw buffer pointer, and from here
    // on the effect's destructor releases it.
    out.constantBuffers.push_back(std::move(binding));
  }
  for (const d3dc::ResourceBinding& r : parsed.reflection.resources) {
    // Constant buffers were handled from their own list above.
    if (r.kind == d3dc::ResourceKind::ConstantBuffer) continue;
    EffectVariable* v = variableNamed(r.name);
    VariableKind want = r.kind == d3dc::ResourceKind::Texture ? VariableKind::Texture : VariableKind::Sampler;
    if (v == nullptr || v->info().kind != want) continue;  // nothing of the effect feeds it: reads zero
    // Direct3D 11 has 128 resource slots and 16 sampler slots per stage, so the last valid ones
    // are 127 and 15. Only resources that a variable feeds get this far.
    if ((want == VariableKind::Texture && r.slot >= 128) || (want == VariableKind::Sampler && r.slot >= 16))
      return E_INVALIDARG;
    (want == VariableKind::Texture ? out.textures : out.samplers).push_back(ResourceSlot{r.slot, v});
  }
  return S_OK;
}

// Also runs for a half-built effect, hence the null checks. The device goes last, after everything
// created on it.
Effect::~Effect() {
  for (EffectShader& s : shaders_) {
    for (ConstantBufferBinding& cb : s.constantBuffers)
      if (cb.buffer) cb.buffer->Release();
    if (s.object) s.object->Release();
  }
  variables_.clear();  // releases held views and samplers before the states go
  for (IUnknown* state : states_)
    if (state) state->Release();
  if (device_) device_->Release();
}

HRESULT Effect::QueryInterface(REFIID riid, void** object) {
  const bool known = IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ID3DX11Effect);
  return platform::answerInterface(static_cast<ID3DX11Effect*>(this), known, object);
}

HRESULT Effect::GetDevice(ID3D11Device** device) {
  // The caller gets a reference of its own and must release it.
  if (device == nullptr) return E_POINTER;
  *device = device_;
  device_->AddRef();
  return S_OK;
}

HRESULT Effect::GetDesc(D3DX11_EFFECT_DESC* desc) {
  if (desc == nullptr) return E_POINTER;
  *desc = D3DX11_EFFECT_DESC{};
  desc->GlobalVariables = static_cast<UINT>(variables_.size());
  desc->Techniques = static_cast<UINT>(techniques_.size());
  return S_OK;
}

ID3DX11EffectVariable* Effect::GetVariableByIndex(UINT index) {
  return index < variables_.size() ? variables_[index]->asVariable() : invalidVariable().asVariable();
}

ID3DX11EffectVariable* Effect::GetVariableByName(LPCSTR name) {
  for (size_t i = 0; name && i < variables_.size(); ++i)
    if (variables_[i]->info().name == name) return variables_[i]->asVariable();
  return invalidVariable().asVariable();
}

ID3DX11EffectTechnique* Effect::GetTechniqueByIndex(UINT index) {
  return index < techniques_.size() ? techniques_[index].get() : &invalidTechnique();
}

ID3DX11EffectTechnique* Effect::GetTechniqueByName(LPCSTR name) {
  // techniques_ was built from data_.techniques in order, so the index of a name found in one
  // selects the object in the other.
  for (size_t i = 0; name && i < techniques_.size(); ++i)
    if (data_.techniques[i].name == name) return techniques_[i].get();
  return &invalidTechnique();
}

}  // namespace fx

// The extern gives the constant external linkage; a plain const at namespace scope would be
// visible in this translation unit only.
extern "C" const IID IID_ID3DX11Effect = {0x51b0ca8e, 0x2f44, 0x4d55, {0x9e, 0x31, 0x7a, 0x10, 0x44, 0x0c, 0x61, 0x02}};

extern "C" HRESULT WINAPI D3DX11CreateEffectFromMemory(LPCVOID data, SIZE_T dataLength, UINT flags,
                                                       ID3D11Device* device, ID3DX11Effect** effect) {
  // The output is cleared before the other arguments are checked, so the caller sees null after
  // every later failure.
  if (effect == nullptr) return E_INVALIDARG;
  *effect = nullptr;
  if (data == nullptr || device == nullptr || flags != 0) return E_INVALIDARG;
  fx::EffectData parsed;
  std::string error;
  // The parser's message is dropped; the caller learns only E_INVALIDARG. Device errors from
  // create are passed on unchanged.
  if (!fx::parseEffect(data, dataLength, parsed, error)) return E_INVALIDARG;
  fx::Effect* created = nullptr;
  HRESULT hr = fx::Effect::create(device, std::move(parsed), &created);
  if (FAILED(hr)) return hr;
  *effect = created;
  return S_OK;
}
