// The effect object and its techniques and passes.  Internal: the program
// reaches it through d3dx11effect.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <d3dx11effect.h>

#include "common/ref_counted.h"
#include "d3dcompiler/shader_container.h"
#include "effect_format.h"
#include "effect_variable.h"

namespace fx {

class Effect;

// A constant buffer of one shader, with where each member's value comes from.
struct ConstantBufferBinding {
  uint32_t slot = 0;
  ID3D11Buffer* buffer = nullptr;  // owned
  std::vector<uint8_t> shadow;     // the bytes last uploaded
  std::vector<std::pair<d3dc::ConstantBufferMember, EffectVariable*>> members;
  uint64_t checkedVersion = 0;  // the effect's change count when the shadow was last made current
  bool uploaded = false;
};

struct ResourceSlot {
  uint32_t slot = 0;
  EffectVariable* variable = nullptr;
};

// One compiled shader of the effect, created on the device, with its bindings.
struct EffectShader {
  uint32_t stage = kVertexStage;
  IUnknown* object = nullptr;  // ID3D11VertexShader / GeometryShader / PixelShader, owned
  std::vector<ConstantBufferBinding> constantBuffers;
  std::vector<ResourceSlot> textures;
  std::vector<ResourceSlot> samplers;
};

class EffectPass final : public ID3DX11EffectPass {
 public:
  EffectPass() = default;  // the invalid placeholder
  EffectPass(Effect* effect, const Pass& pass) : effect_(effect), pass_(pass) {}

  BOOL STDMETHODCALLTYPE IsValid() override { return effect_ ? TRUE : FALSE; }
  HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_PASS_DESC* desc) override;
  HRESULT STDMETHODCALLTYPE Apply(UINT flags, ID3D11DeviceContext* context) override;

 private:
  Effect* effect_ = nullptr;
  Pass pass_;
};

class EffectTechnique final : public ID3DX11EffectTechnique {
 public:
  EffectTechnique() = default;  // the invalid placeholder
  EffectTechnique(Effect* effect, const Technique& technique);

  BOOL STDMETHODCALLTYPE IsValid() override { return valid_ ? TRUE : FALSE; }
  HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_TECHNIQUE_DESC* desc) override;
  ID3DX11EffectPass* STDMETHODCALLTYPE GetPassByIndex(UINT index) override;
  ID3DX11EffectPass* STDMETHODCALLTYPE GetPassByName(LPCSTR name) override;

 private:
  bool valid_ = false;
  std::string name_;
  std::vector<std::string> passNames_;
  std::vector<std::unique_ptr<EffectPass>> passes_;
};

class Effect final : public platform::RefCounted<ID3DX11Effect> {
 public:
  // Builds an effect from validated data; false (and an unusable object) when
  // a shader container is malformed or the device refuses an object.
  static HRESULT create(ID3D11Device* device, EffectData&& data, Effect** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;

  BOOL STDMETHODCALLTYPE IsValid() override { return TRUE; }
  HRESULT STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override;
  HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_EFFECT_DESC* desc) override;
  ID3DX11EffectVariable* STDMETHODCALLTYPE GetVariableByIndex(UINT index) override;
  ID3DX11EffectVariable* STDMETHODCALLTYPE GetVariableByName(LPCSTR name) override;
  ID3DX11EffectTechnique* STDMETHODCALLTYPE GetTechniqueByIndex(UINT index) override;
  ID3DX11EffectTechnique* STDMETHODCALLTYPE GetTechniqueByName(LPCSTR name) override;

  // Used by passes.
  // Counts the changes of every numeric variable: a variable's version is the
  // count at its last change.
  uint64_t version() const { return versionCounter_; }
  EffectShader* shader(int32_t index) { return index >= 0 ? &shaders_[index] : nullptr; }
  ID3D11BlendState* blendState(int32_t index) const { return index >= 0 ? static_cast<ID3D11BlendState*>(states_[index]) : nullptr; }
  ID3D11DepthStencilState* depthStencilState(int32_t index) const {
    return index >= 0 ? static_cast<ID3D11DepthStencilState*>(states_[index]) : nullptr;
  }
  ID3D11RasterizerState* rasterizerState(int32_t index) const {
    return index >= 0 ? static_cast<ID3D11RasterizerState*>(states_[index]) : nullptr;
  }

 private:
  Effect() = default;
  ~Effect() override;
  HRESULT build(ID3D11Device* device, EffectData&& data);
  HRESULT createStates();
  HRESULT createShader(const std::vector<uint8_t>& container, uint32_t stage, EffectShader& out);

  ID3D11Device* device_ = nullptr;
  EffectData data_;
  uint64_t versionCounter_ = 0;
  std::vector<IUnknown*> states_;  // one per data_.states entry, owned
  std::vector<EffectShader> shaders_;
  std::vector<std::unique_ptr<EffectVariable>> variables_;
  std::vector<std::unique_ptr<EffectTechnique>> techniques_;
};

}  // namespace fx
