// The effects framework: effect objects created from a compiled effect
// (Effect.fxo), with techniques, passes and variables addressed by name.
// Declarations only; implemented in platform/effects.
//
// Techniques, passes and variables are owned by their effect and are not
// reference counted.  A name that the effect lacks yields a placeholder whose
// IsValid() is FALSE and whose operations do nothing and return E_FAIL.
#pragma once

#include <d3d11.h>

struct ID3DX11EffectScalarVariable;
struct ID3DX11EffectVectorVariable;
struct ID3DX11EffectMatrixVariable;
struct ID3DX11EffectShaderResourceVariable;
struct ID3DX11EffectSamplerVariable;

typedef struct _D3DX11_EFFECT_DESC {
  UINT ConstantBuffers;
  UINT GlobalVariables;
  UINT InterfaceVariables;
  UINT Techniques;
  UINT Groups;
} D3DX11_EFFECT_DESC;

typedef struct _D3DX11_TECHNIQUE_DESC {
  LPCSTR Name;
  UINT Passes;
  UINT Annotations;
} D3DX11_TECHNIQUE_DESC;

typedef struct _D3DX11_PASS_DESC {
  LPCSTR Name;
  UINT Annotations;
  BYTE* pIAInputSignature;
  SIZE_T IAInputSignatureSize;
  UINT StencilRef;
  UINT SampleMask;
  FLOAT BlendFactor[4];
} D3DX11_PASS_DESC;

typedef struct _D3DX11_EFFECT_VARIABLE_DESC {
  LPCSTR Name;
  LPCSTR Semantic;
  UINT Flags;
  UINT Annotations;
  UINT BufferOffset;
  UINT ExplicitBindPoint;
} D3DX11_EFFECT_VARIABLE_DESC;

struct ID3DX11EffectVariable {
  virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_EFFECT_VARIABLE_DESC* desc) = 0;
  virtual ID3DX11EffectScalarVariable* STDMETHODCALLTYPE AsScalar() = 0;
  virtual ID3DX11EffectVectorVariable* STDMETHODCALLTYPE AsVector() = 0;
  virtual ID3DX11EffectMatrixVariable* STDMETHODCALLTYPE AsMatrix() = 0;
  virtual ID3DX11EffectShaderResourceVariable* STDMETHODCALLTYPE AsShaderResource() = 0;
  virtual ID3DX11EffectSamplerVariable* STDMETHODCALLTYPE AsSampler() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetRawValue(const void* data, UINT byteOffset, UINT byteCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRawValue(void* data, UINT byteOffset, UINT byteCount) = 0;

 protected:
  ~ID3DX11EffectVariable() = default;
};

struct ID3DX11EffectScalarVariable : ID3DX11EffectVariable {
  virtual HRESULT STDMETHODCALLTYPE SetFloat(float value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFloat(float* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetInt(int value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInt(int* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBool(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBool(BOOL* value) = 0;

 protected:
  ~ID3DX11EffectScalarVariable() = default;
};

struct ID3DX11EffectVectorVariable : ID3DX11EffectVariable {
  // Reads as many floats as the variable has components.
  virtual HRESULT STDMETHODCALLTYPE SetFloatVector(const float* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFloatVector(float* data) = 0;

 protected:
  ~ID3DX11EffectVectorVariable() = default;
};

struct ID3DX11EffectMatrixVariable : ID3DX11EffectVariable {
  // A matrix in the D3DX layout: rows x columns floats, row after row, as
  // row-vector code (mul(v, M)) reads it.
  virtual HRESULT STDMETHODCALLTYPE SetMatrix(const float* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMatrix(float* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMatrixTranspose(const float* data) = 0;

 protected:
  ~ID3DX11EffectMatrixVariable() = default;
};

struct ID3DX11EffectShaderResourceVariable : ID3DX11EffectVariable {
  virtual HRESULT STDMETHODCALLTYPE SetResource(ID3D11ShaderResourceView* resource) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResource(ID3D11ShaderResourceView** resource) = 0;

 protected:
  ~ID3DX11EffectShaderResourceVariable() = default;
};

struct ID3DX11EffectSamplerVariable : ID3DX11EffectVariable {
  virtual HRESULT STDMETHODCALLTYPE SetSampler(UINT index, ID3D11SamplerState* sampler) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSampler(UINT index, ID3D11SamplerState** sampler) = 0;

 protected:
  ~ID3DX11EffectSamplerVariable() = default;
};

struct ID3DX11EffectPass {
  virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_PASS_DESC* desc) = 0;
  // Binds the pass's shaders, their constant buffers (uploading values changed
  // since the last Apply), resources and samplers, and the states the pass sets.
  virtual HRESULT STDMETHODCALLTYPE Apply(UINT flags, ID3D11DeviceContext* context) = 0;

 protected:
  ~ID3DX11EffectPass() = default;
};

struct ID3DX11EffectTechnique {
  virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_TECHNIQUE_DESC* desc) = 0;
  virtual ID3DX11EffectPass* STDMETHODCALLTYPE GetPassByIndex(UINT index) = 0;
  virtual ID3DX11EffectPass* STDMETHODCALLTYPE GetPassByName(LPCSTR name) = 0;

 protected:
  ~ID3DX11EffectTechnique() = default;
};

extern "C" const IID IID_ID3DX11Effect;

struct ID3DX11Effect : IUnknown {
  virtual BOOL STDMETHODCALLTYPE IsValid() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevice(ID3D11Device** device) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DX11_EFFECT_DESC* desc) = 0;
  virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetVariableByIndex(UINT index) = 0;
  virtual ID3DX11EffectVariable* STDMETHODCALLTYPE GetVariableByName(LPCSTR name) = 0;
  virtual ID3DX11EffectTechnique* STDMETHODCALLTYPE GetTechniqueByIndex(UINT index) = 0;
  virtual ID3DX11EffectTechnique* STDMETHODCALLTYPE GetTechniqueByName(LPCSTR name) = 0;

 protected:
  ~ID3DX11Effect() = default;
};

// Creates an effect from a whole compiled-effect image.  flags must be 0.
// Every byte is validated before anything is trusted: a truncated, corrupted or
// hostile image fails with E_INVALIDARG (or E_FAIL when the device refuses an
// object) and *effect stays null.
extern "C" HRESULT WINAPI D3DX11CreateEffectFromMemory(LPCVOID data, SIZE_T dataLength, UINT flags,
                                                       ID3D11Device* device, ID3DX11Effect** effect);
