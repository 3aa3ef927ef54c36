// One effect variable: a numeric value, a shader-resource view or a sampler,
// behind every variable interface of the framework.  Internal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <d3dx11effect.h>

#include "effect_format.h"

namespace fx {

// One class implements all five typed interfaces, so the As... casts can return this same object.
// Its kind and shape, fixed at construction, decide which calls succeed.
class EffectVariable final : public ID3DX11EffectScalarVariable,
                             public ID3DX11EffectVectorVariable,
                             public ID3DX11EffectMatrixVariable,
                             public ID3DX11EffectShaderResourceVariable,
                             public ID3DX11EffectSamplerVariable {
 public:
  // The placeholder for names the effect lacks: invalid, every call fails.
  EffectVariable();
  // A variable of the effect; versionCounter is the effect's change counter.
  EffectVariable(const Variable& info, uint64_t* versionCounter, ID3D11SamplerState* defaultSampler);
  ~EffectVariable();
  // A copy would hold the same COM pointers without references of its own, and both destructors
  // would release them.
  EffectVariable(const EffectVariable&) = delete;
  EffectVariable& operator=(const EffectVariable&) = delete;

  // Goes through the scalar interface because each of the five interfaces brings its own
  // ID3DX11EffectVariable base, which makes a direct conversion ambiguous.
  ID3DX11EffectVariable* asVariable() { return static_cast<ID3DX11EffectScalarVariable*>(this); }
  const Variable& info() const { return info_; }
  // The value as the program set it: floats packed tightly, matrices row after row.
  const std::vector<uint8_t>& value() const { return value_; }
  uint64_t version() const { return version_; }
  // Borrowed pointer: unlike GetResource, this adds no reference, so it may dangle once another
  // view is set or the variable is destroyed. The same holds for sampler().
  ID3D11ShaderResourceView* resource() const { return resource_; }
  ID3D11SamplerState* sampler() const { return sampler_; }

  BOOL STDMETHODCALLTYPE IsValid() override;
  HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_EFFECT_VARIABLE_DESC* desc) override;
  ID3DX11EffectScalarVariable* STDMETHODCALLTYPE AsScalar() override;
  ID3DX11EffectVectorVariable* STDMETHODCALLTYPE AsVector() override;
  ID3DX11EffectMatrixVariable* STDMETHODCALLTYPE AsMatrix() override;
  ID3DX11EffectShaderResourceVariable* STDMETHODCALLTYPE AsShaderResource() override;
  ID3DX11EffectSamplerVariable* STDMETHODCALLTYPE AsSampler() override;
  HRESULT STDMETHODCALLTYPE SetRawValue(const void* data, UINT byteOffset, UINT byteCount) override;
  HRESULT STDMETHODCALLTYPE GetRawValue(void* data, UINT byteOffset, UINT byteCount) override;

  HRESULT STDMETHODCALLTYPE SetFloat(float value) override;
  HRESULT STDMETHODCALLTYPE GetFloat(float* value) override;
  HRESULT STDMETHODCALLTYPE SetInt(int value) override;
  HRESULT STDMETHODCALLTYPE GetInt(int* value) override;
  HRESULT STDMETHODCALLTYPE SetBool(BOOL value) override;
  HRESULT STDMETHODCALLTYPE GetBool(BOOL* value) override;

  HRESULT STDMETHODCALLTYPE SetFloatVector(const float* data) override;
  HRESULT STDMETHODCALLTYPE GetFloatVector(float* data) override;

  HRESULT STDMETHODCALLTYPE SetMatrix(const float* data) override;
  HRESULT STDMETHODCALLTYPE GetMatrix(float* data) override;
  HRESULT STDMETHODCALLTYPE SetMatrixTranspose(const float* data) override;

  HRESULT STDMETHODCALLTYPE SetResource(ID3D11ShaderResourceView* resource) override;
  HRESULT STDMETHODCALLTYPE GetResource(ID3D11ShaderResourceView** resource) override;

  HRESULT STDMETHODCALLTYPE SetSampler(UINT index, ID3D11SamplerState* sampler) override;
  HRESULT STDMETHODCALLTYPE GetSampler(UINT index, ID3D11SamplerState** sampler) override;

 private:
  bool isNumeric() const { return valid_ && info_.kind == VariableKind::Numeric; }
  bool isScalar() const { return isNumeric() && info_.rows == 1 && info_.columns == 1; }
  // The shapes overlap: a 1x1 value is both scalar and vector, while a 4x1 value is a matrix
  // because it has more than one row.
  bool isVector() const { return isNumeric() && info_.rows == 1; }
  bool isMatrix() const { return isNumeric() && info_.rows > 1; }
  // The counter is shared by the effect's variables, so each change gets a number higher than all
  // earlier ones, and the highest version in a group reveals its latest change. The placeholder
  // has no counter, so call this only after a validity check, as store does.
  void changed() { version_ = ++*versionCounter_; }
  HRESULT store(const void* data, size_t offset, size_t size);

  bool valid_ = false;
  Variable info_;
  // Not owned; the counter must outlive this variable.
  uint64_t* versionCounter_ = nullptr;
  // Stays 0 until the first change, even though the value already holds zero bytes.
  uint64_t version_ = 0;
  // Sized once from info.byteSize; store and GetRawValue check their ranges against this size.
  std::vector<uint8_t> value_;
  ID3D11ShaderResourceView* resource_ = nullptr;  // one reference held
  ID3D11SamplerState* sampler_ = nullptr;          // one reference held
};

}  // namespace fx
