/*
 * Stores the value, texture view or sampler of one effect variable and gives the program typed
 * access to it. Each accessor first checks that the variable has the matching kind and shape and
 * returns E_FAIL otherwise. Numeric setters end in store, which takes a new version from the
 * shared counter only when the bytes really change, so a reader can compare versions to notice
 * changes. Views and samplers are reference counted and do not touch the version.
 */
#include "effect_variable.h"

#include <cstring>

namespace fx {

EffectVariable::EffectVariable() = default;

// The value starts as byteSize zero bytes with version 0. The default sampler may be null;
// otherwise the variable takes its own reference, which the destructor or SetSampler releases.
EffectVariable::EffectVariable(const Variable& info, uint64_t* versionCounter, ID3D11SamplerState* defaultSampler)
    : valid_(true), info_(info), versionCounter_(versionCounter), value_(info.byteSize, 0), sampler_(defaultSampler) {
  if (sampler_) sampler_->AddRef();
}

EffectVariable::~EffectVariable() {
  if (resource_) resource_->Release();
  if (sampler_) sampler_->Release();
}

BOOL EffectVariable::IsValid() { return valid_ ? TRUE : FALSE; }

HRESULT EffectVariable::GetDesc(D3DX11_EFFECT_VARIABLE_DESC* desc) {
  if (!valid_ || desc == nullptr) return E_FAIL;
  *desc = D3DX11_EFFECT_VARIABLE_DESC{};
  // The name points into this variable's own string, so it is valid only while the variable lives.
  desc->Name = info_.name.c_str();
  return S_OK;
}

// A cast that fits the variable's type gives this object; any other gives the
// invalid placeholder, as a lookup of a missing name does.
namespace {
// One object serves all failed casts. Sharing it is harmless because valid_ is false and its
// setters fail before storing anything.
EffectVariable& placeholder() {
  static EffectVariable invalid;
  return invalid;
}
}  // namespace

ID3DX11EffectScalarVariable* EffectVariable::AsScalar() { return isScalar() ? this : &placeholder(); }
ID3DX11EffectVectorVariable* EffectVariable::AsVector() { return isVector() ? this : &placeholder(); }
ID3DX11EffectMatrixVariable* EffectVariable::AsMatrix() { return isMatrix() ? this : &placeholder(); }
ID3DX11EffectShaderResourceVariable* EffectVariable::AsShaderResource() {
  return valid_ && info_.kind == VariableKind::Texture ? this : &placeholder();
}
ID3DX11EffectSamplerVariable* EffectVariable::AsSampler() {
  return valid_ && info_.kind == VariableKind::Sampler ? this : &placeholder();
}

// Subtracting after the offset check avoids the wraparound that offset + size could have. With a
// 16-byte value, offset 12 and size 8 fail, since only 4 bytes remain.
HRESULT EffectVariable::store(const void* data, size_t offset, size_t size) {
  if (!isNumeric() || data == nullptr || offset > value_.size() || size > value_.size() - offset) return E_FAIL;
  // The comparison is bytewise, so replacing 0.0f with -0.0f counts as a change.
  if (std::memcmp(value_.data() + offset, data, size) != 0) {
    std::memcpy(value_.data() + offset, data, size);
    changed();
  }
  return S_OK;
}

HRESULT EffectVariable::SetRawValue(const void* data, UINT byteOffset, UINT byteCount) {
  return store(data, byteOffset, byteCount);
}

HRESULT EffectVariable::GetRawValue(void* data, UINT byteOffset, UINT byteCount) {
  if (!isNumeric() || data == nullptr || byteOffset > value_.size() || byteCount > value_.size() - byteOffset)
    return E_FAIL;
  std::memcpy(data, value_.data() + byteOffset, byteCount);
  return S_OK;
}

HRESULT EffectVariable::SetFloat(float value) { return isScalar() ? store(&value, 0, 4) : E_FAIL; }
HRESULT EffectVariable::SetInt(int value) { return isScalar() ? store(&value, 0, 4) : E_FAIL; }
HRESULT EffectVariable::SetBool(BOOL value) {
  // Any nonzero BOOL is stored as 1, so setting 2 after 1 is no change.
  int v = value ? 1 : 0;
  return isScalar() ? store(&v, 0, 4) : E_FAIL;
}
HRESULT EffectVariable::GetFloat(float* value) { return isScalar() ? GetRawValue(value, 0, 4) : E_FAIL; }
HRESULT EffectVariable::GetInt(int* value) { return isScalar() ? GetRawValue(value, 0, 4) : E_FAIL; }
HRESULT EffectVariable::GetBool(BOOL* value) { return isScalar() ? GetRawValue(value, 0, 4) : E_FAIL; }

HRESULT EffectVariable::SetFloatVector(const float* data) {
  return isVector() ? store(data, 0, info_.columns * 4) : E_FAIL;
}
HRESULT EffectVariable::GetFloatVector(float* data) {
  return isVector() ? GetRawValue(data, 0, info_.columns * 4) : E_FAIL;
}

HRESULT EffectVariable::SetMatrix(const float* data) {
  return isMatrix() ? store(data, 0, info_.rows * info_.columns * 4) : E_FAIL;
}
HRESULT EffectVariable::GetMatrix(float* data) {
  return isMatrix() ? GetRawValue(data, 0, info_.rows * info_.columns * 4) : E_FAIL;
}
HRESULT EffectVariable::SetMatrixTranspose(const float* data) {
  // data is read before store can test it, so null must be caught here.
  if (!isMatrix() || data == nullptr) return E_FAIL;
  // For 2 rows and 3 columns, m[1] (row 0, column 1) comes from data[1 * 2 + 0] = data[2].
  float m[16];
  // data holds the transpose: columns x rows, row after row.
  for (uint32_t r = 0; r < info_.rows; ++r)
    for (uint32_t c = 0; c < info_.columns; ++c) m[r * info_.columns + c] = data[c * info_.rows + r];
  return store(m, 0, info_.rows * info_.columns * 4);
}

HRESULT EffectVariable::SetResource(ID3D11ShaderResourceView* resource) {
  if (!valid_ || info_.kind != VariableKind::Texture) return E_FAIL;
  // Taking the new reference before dropping the old one keeps the view alive when the same one is
  // set again. Null clears the variable.
  if (resource) resource->AddRef();
  if (resource_) resource_->Release();
  resource_ = resource;
  return S_OK;
}

HRESULT EffectVariable::GetResource(ID3D11ShaderResourceView** resource) {
  if (!valid_ || info_.kind != VariableKind::Texture || resource == nullptr) return E_FAIL;
  *resource = resource_;
  // The caller receives its own reference and must release it; with nothing set it gets null and
  // S_OK.
  if (resource_) resource_->AddRef();
  return S_OK;
}

HRESULT EffectVariable::SetSampler(UINT index, ID3D11SamplerState* sampler) {
  if (!valid_ || info_.kind != VariableKind::Sampler || index != 0) return E_FAIL;
  if (sampler) sampler->AddRef();
  // This also drops the default sampler, and setting null later does not bring it back.
  if (sampler_) sampler_->Release();
  sampler_ = sampler;
  return S_OK;
}

HRESULT EffectVariable::GetSampler(UINT index, ID3D11SamplerState** sampler) {
  if (!valid_ || info_.kind != VariableKind::Sampler || index != 0 || sampler == nullptr) return E_FAIL;
  *sampler = sampler_;
  if (sampler_) sampler_->AddRef();
  return S_OK;
}

}  // namespace fx
