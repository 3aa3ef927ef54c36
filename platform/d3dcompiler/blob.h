// The layer's ID3DBlob: a heap buffer with a reference count.
// Internal to the platform layer.
#pragma once

#include <d3dcompiler.h>

#include <cstddef>
#include <vector>

#include "common/ref_counted.h"

namespace d3dc {

class Blob final : public platform::RefCounted<ID3D10Blob> {
 public:
  explicit Blob(size_t size) : bytes_(size) {}

  // A new blob holding a copy of the bytes (reference count 1); null when out of memory.
  static Blob* create(const void* data, size_t size);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.data(); }
  SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return bytes_.size(); }

 private:
  ~Blob() override = default;

  std::vector<unsigned char> bytes_;
};

}  // namespace d3dc
