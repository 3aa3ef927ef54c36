/*
 * Builds shader objects for three pipeline stages from one template. ShaderTraits supplies what
 * differs by stage, loadShaderCode turns the bytecode into a checked program with its reflection,
 * and create wraps the result in an object bound to the device. Code is loaded in full even when
 * the caller only wants validation.
 */
#include "shaders.h"

#include <atomic>
#include <new>
#include <string>

#include "device_child_impl.h"
#include "diagnostics.h"
#include "own_object.h"

namespace d3d11 {

namespace {

// Starts at 1, so 0, the default of ShaderCode::id, is not handed out to a loaded shader.
std::atomic<uint64_t> nextShaderId{1};

const char* kindName(d3dc::ShaderKind kind) {
  switch (kind) {
    case d3dc::ShaderKind::Vertex: return "vertex";
    case d3dc::ShaderKind::Geometry: return "geometry";
    case d3dc::ShaderKind::Pixel: return "pixel";
  }
  return "unknown";
}

// Pixel shares the final return with values outside the enumeration, so the function has a result
// on every path.
gpu::ShaderStage stageOf(d3dc::ShaderKind kind) {
  switch (kind) {
    case d3dc::ShaderKind::Vertex: return gpu::ShaderStage::Vertex;
    case d3dc::ShaderKind::Geometry: return gpu::ShaderStage::Geometry;
    case d3dc::ShaderKind::Pixel: break;
  }
  return gpu::ShaderStage::Pixel;
}

// Declared without a body, so using Shader with an interface that has no specialization below
// fails to compile.
template <class Interface>
struct ShaderTraits;
template <>
struct ShaderTraits<ID3D11VertexShader> {
  static constexpr d3dc::ShaderKind kind = d3dc::ShaderKind::Vertex;
  static constexpr const char* call = "CreateVertexShader";
  static const IID& iid() { return IID_ID3D11VertexShader; }
};
template <>
struct ShaderTraits<ID3D11GeometryShader> {
  static constexpr d3dc::ShaderKind kind = d3dc::ShaderKind::Geometry;
  static constexpr const char* call = "CreateGeometryShader";
  static const IID& iid() { return IID_ID3D11GeometryShader; }
};
template <>
struct ShaderTraits<ID3D11PixelShader> {
  static constexpr d3dc::ShaderKind kind = d3dc::ShaderKind::Pixel;
  static constexpr const char* call = "CreatePixelShader";
  static const IID& iid() { return IID_ID3D11PixelShader; }
};

}  // namespace

// Writes to out only after every check has passed; on failure the caller's ShaderCode is
// unchanged. The checks run from the container inwards: parsing, the declared kind, then the
// SPIR-V program.
HRESULT loadShaderCode(const char* what, const void* bytecode, SIZE_T length,
                       d3dc::ShaderKind kind, ShaderCode& out) {
  if (bytecode == nullptr || length == 0) {
    report("%s: no shader code", what);
    return E_INVALIDARG;
  }
  d3dc::ShaderContainer container;
  std::string error;
  if (!d3dc::parseShaderContainer(bytecode, length, container, error)) {
    report("%s: invalid shader code: %s", what, error.c_str());
    return E_INVALIDARG;
  }
  if (container.reflection.kind != kind) {
    report("%s: the code is a %s shader, not a %s shader", what,
           kindName(container.reflection.kind), kindName(kind));
    return E_INVALIDARG;
  }
  std::unique_ptr<gpu::ShaderProgram> program =
      gpu::ShaderProgram::create(container.spirv.data(), container.spirv.size(), error);
  if (program == nullptr) {
    report("%s: the shader is not supported: %s", what, error.c_str());
    return E_INVALIDARG;
  }
  // The kind compared above comes from the container's reflection, this stage from the SPIR-V
  // itself. Both have to agree with the requested kind before the shader is accepted.
  if (program->stage() != stageOf(kind)) {
    report("%s: the SPIR-V entry point is not a %s shader", what, kindName(kind));
    return E_INVALIDARG;
  }
  // Relaxed order is enough: concurrent callers need distinct numbers, and no other data is
  // published through the counter.
  out.id = nextShaderId.fetch_add(1, std::memory_order_relaxed);
  out.reflection = std::move(container.reflection);
  out.program = std::move(program);
  return S_OK;
}

template <class Interface>
HRESULT Shader<Interface>::create(Device* device, const void* bytecode, SIZE_T length,
                                  ID3D11ClassLinkage* classLinkage, Interface** out) {
  using Traits = ShaderTraits<Interface>;
  if (out != nullptr) *out = nullptr;
  if (classLinkage != nullptr) {
    report("%s: class linkage is unsupported", Traits::call);
    return E_INVALIDARG;
  }
  ShaderCode code;
  HRESULT loaded = loadShaderCode(Traits::call, bytecode, length, Traits::kind, code);
  if (FAILED(loaded)) return loaded;
  // S_FALSE is a success code, so FAILED does not catch it; callers that need an object have to
  // test for it.
  if (out == nullptr) return S_FALSE;
  *out = new Shader(device, std::move(code));
  return S_OK;
}

// ShaderCode owns its program through a unique_ptr and can't be copied, so it is moved from create
// into the parameter and on into code_.
template <class Interface>
Shader<Interface>::Shader(Device* device, ShaderCode code)
    : DeviceChild<Interface>(device), code_(std::move(code)) {}

template <class Interface>
HRESULT Shader<Interface>::QueryInterface(REFIID riid, void** object) {
  const bool known = riid == IID_IUnknown || riid == IID_ID3D11DeviceChild ||
                     riid == ShaderTraits<Interface>::iid();
  return answerInterface(static_cast<Interface*>(this), known, object);
}

// The member definitions are in this source file, so other files can link only to the
// instantiations listed here. A further stage needs a ShaderTraits specialization and a line here.
template class Shader<ID3D11VertexShader>;
template class Shader<ID3D11GeometryShader>;
template class Shader<ID3D11PixelShader>;

VertexShader* asVertexShader(ID3D11VertexShader* shader) {
  return ownObject<VertexShader>(shader);
}
GeometryShader* asGeometryShader(ID3D11GeometryShader* shader) {
  return ownObject<GeometryShader>(shader);
}
PixelShader* asPixelShader(ID3D11PixelShader* shader) { return ownObject<PixelShader>(shader); }

}  // namespace d3d11
