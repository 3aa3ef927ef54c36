// ID3D11InputLayout: where each vertex element lives (slot, offset, format).
// Elements are matched to a vertex shader's inputs by semantic at draw time, as
// the vertex shader that draws may differ from the one the layout was checked
// against; the match is cached per shader.  Internal to platform/d3d11.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device_child.h"
#include "gpu/pipeline/pipeline.h"

namespace d3d11 {

struct ShaderCode;

struct LayoutElement {
  std::string semanticName;  // upper case
  UINT semanticIndex = 0;
  gpu::TexelFormat format = gpu::TexelFormat::Unknown;
  UINT slot = 0;
  UINT offset = 0;  // resolved: never D3D11_APPEND_ALIGNED_ELEMENT
  bool perInstance = false;
};

// The attributes a vertex shader reads through a layout.
struct ResolvedInputs {
  uint64_t shaderId = 0;
  bool valid = false;  // false: the layout lacks an input the shader reads
  int attributeCount = 0;
  gpu::VertexAttribute attributes[gpu::kMaxVertexAttributes];
  uint32_t requiredStreams = 0;  // bit per vertex-buffer slot the attributes read
};

class InputLayout final : public DeviceChild<ID3D11InputLayout> {
 public:
  static HRESULT create(Device* device, const D3D11_INPUT_ELEMENT_DESC* elements,
                        UINT numElements, const void* shaderBytecode, SIZE_T bytecodeLength,
                        InputLayout** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;

  const std::vector<LayoutElement>& elements() const { return elements_; }
  uint32_t perInstanceSlots() const { return perInstanceSlots_; }
  // The attributes of vertexShader, from the cache when it was matched before.
  const ResolvedInputs& resolve(const ShaderCode& vertexShader);

 private:
  InputLayout(Device* device, std::vector<LayoutElement> elements);
  ~InputLayout() override = default;

  static constexpr int kCacheEntries = 8;
  std::vector<LayoutElement> elements_;
  uint32_t perInstanceSlots_ = 0;
  ResolvedInputs cache_[kCacheEntries];
  int nextCacheEntry_ = 0;
};

InputLayout* asInputLayout(ID3D11InputLayout* layout);

// Whether two semantic names are equal, ignoring ASCII case.
bool sameSemantic(const std::string& a, const std::string& b);

}  // namespace d3d11
