// ID3D11VertexShader, ID3D11GeometryShader, ID3D11PixelShader: a compiled
// shader container, analysed once into an executable gpu::ShaderProgram, with
// its reflection kept for input-layout matching.  Internal to platform/d3d11.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <memory>

#include "d3dcompiler/shader_container.h"
#include "device_child.h"
#include "gpu/spirv/shader_program.h"

namespace d3d11 {

struct ShaderCode {
  uint64_t id = 0;  // unique for the process's lifetime: caches are keyed by it
  d3dc::ShaderReflection reflection;
  std::unique_ptr<gpu::ShaderProgram> program;
};

// Parses a compiled shader of the expected kind and analyses its SPIR-V; what
// names the API call in messages.
HRESULT loadShaderCode(const char* what, const void* bytecode, SIZE_T length,
                       d3dc::ShaderKind kind, ShaderCode& out);

template <class Interface>
class Shader final : public DeviceChild<Interface> {
 public:
  static HRESULT create(Device* device, const void* bytecode, SIZE_T length,
                        ID3D11ClassLinkage* classLinkage, Interface** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;

  const ShaderCode& code() const { return code_; }
  const gpu::ShaderProgram* program() const { return code_.program.get(); }

 private:
  Shader(Device* device, ShaderCode code);
  ~Shader() override = default;

  ShaderCode code_;
};

using VertexShader = Shader<ID3D11VertexShader>;
using GeometryShader = Shader<ID3D11GeometryShader>;
using PixelShader = Shader<ID3D11PixelShader>;

VertexShader* asVertexShader(ID3D11VertexShader* shader);
GeometryShader* asGeometryShader(ID3D11GeometryShader* shader);
PixelShader* asPixelShader(ID3D11PixelShader* shader);

}  // namespace d3d11
