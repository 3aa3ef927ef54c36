/*
 * Implements a Direct3D device that needs no GPU: it copies what texture creation is given and
 * hands back small reference-counted objects. A texture keeps its description, and a view holds a
 * reference on its texture, so releasing the view may also destroy the texture. Construction and
 * destruction of both adjust one shared counter, which returns to its earlier value once the
 * references are released. Failures are injected through the device's two result fields, which are
 * read at the time of the call.
 */
#include "fake_device.h"

#include <cstring>

namespace d3dx_test {

// A single count serves all devices, as the fake objects keep no pointer to the one that made
// them.
int FakeDevice::liveObjects = 0;

namespace {

// Reference counting shared by the fake objects.
template <typename Interface>
class Counted : public Interface {
 public:
  Counted() { ++FakeDevice::liveObjects; }
  // Virtual, so that the delete in Release runs the derived destructor; without that a view would
  // not give back its texture reference.
  virtual ~Counted() { --FakeDevice::liveObjects; }
  // No interface can be queried, whatever identifier is passed.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied to a local because the member no longer exists after delete this.
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override { *device = nullptr; }

 private:
  // Starts at one, the reference owned by whoever created the object.
  ULONG references_ = 1;
};

class FakeTexture : public Counted<ID3D11Texture2D> {
 public:
  explicit FakeTexture(const D3D11_TEXTURE2D_DESC& desc) : desc_(desc) {}
  void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override {
    *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
  }
  void STDMETHODCALLTYPE SetEvictionPriority(UINT) override {}
  UINT STDMETHODCALLTYPE GetEvictionPriority() override { return 0; }
  void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* desc) override { *desc = desc_; }

 private:
  D3D11_TEXTURE2D_DESC desc_;
};

class FakeView : public Counted<ID3D11ShaderResourceView> {
 public:
  // Taking a reference here lets the creator release its own texture pointer while the view still
  // needs the texture.
  explicit FakeView(ID3D11Resource* resource) : resource_(resource) { resource_->AddRef(); }
  ~FakeView() override { resource_->Release(); }
  void STDMETHODCALLTYPE GetResource(ID3D11Resource** resource) override {
    // The caller receives its own reference and must release it, as COM getters require.
    resource_->AddRef();
    *resource = resource_;
  }
  // The description is all zero, so nothing about the view's format can be learned from it.
  void STDMETHODCALLTYPE GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) override { std::memset(desc, 0, sizeof *desc); }

 private:
  ID3D11Resource* resource_;
};

}  // namespace

HRESULT FakeDevice::QueryInterface(REFIID, void** object) {
  *object = nullptr;
  return E_NOINTERFACE;
}

// Records the request before looking at textureResult, so a test can inspect the data of a
// creation that was made to fail. initialData must point to one entry per mip level.
HRESULT FakeDevice::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                    ID3D11Texture2D** texture) {
  *texture = nullptr;
  lastDesc = *desc;
  lastLevels.clear();
  UINT rows = desc->Height;
  // The row count follows the mip rule of halving, rounding down, with a minimum of 1: a height of
  // 5 gives 5, 2, 1.
  for (UINT level = 0; level < desc->MipLevels; ++level, rows = rows > 1 ? rows / 2 : 1) {
    RecordedLevel recorded;
    recorded.pitch = initialData[level].SysMemPitch;
    const auto* bytes = static_cast<const uint8_t*>(initialData[level].pSysMem);
    // Copies pitch * rows bytes, including padding after the last row, so the source buffer must
    // cover that much.
    recorded.bytes.assign(bytes, bytes + size_t(recorded.pitch) * rows);
    lastLevels.push_back(recorded);
  }
  // On failure no object exists, and neither texturesCreated nor liveObjects changes.
  if (FAILED(textureResult)) return textureResult;
  ++texturesCreated;
  *texture = new FakeTexture(*desc);
  return S_OK;
}

HRESULT FakeDevice::CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC*,
                                             ID3D11ShaderResourceView** view) {
  *view = nullptr;
  // A failed view takes no reference, so the caller still has to release the texture.
  if (FAILED(viewResult)) return viewResult;
  *view = new FakeView(resource);
  return S_OK;
}

// This and the creation methods after it refuse the call and leave the output pointer untouched.
HRESULT FakeDevice::CreateBuffer(const D3D11_BUFFER_DESC*, const D3D11_SUBRESOURCE_DATA*, ID3D11Buffer**) {
  return E_NOTIMPL;
}
HRESULT FakeDevice::CreateRenderTargetView(ID3D11Resource*, const D3D11_RENDER_TARGET_VIEW_DESC*,
                                           ID3D11RenderTargetView**) {
  return E_NOTIMPL;
}
HRESULT FakeDevice::CreateDepthStencilView(ID3D11Resource*, const D3D11_DEPTH_STENCIL_VIEW_DESC*,
                                           ID3D11DepthStencilView**) {
  return E_NOTIMPL;
}
HRESULT FakeDevice::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC*, UINT, const void*, SIZE_T,
                                      ID3D11InputLayout**) {
  return E_NOTIMPL;
}
HRESULT FakeDevice::CreateVertexShader(const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11VertexShader**) {
  return E_NOTIMPL;
}
HRESULT FakeDevice::CreateGeometryShader(const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11GeometryShader**) {
  return E_NOTIMPL;
}
HRESULT FakeDevice::CreatePixelShader(const void*, SIZE_T, ID3D11ClassLinkage*, ID3D11PixelShader**) {
  return E_NOTIMPL;
}
HRESULT FakeDevice::CreateBlendState(const D3D11_BLEND_DESC*, ID3D11BlendState**) { return E_NOTIMPL; }
HRESULT FakeDevice::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC*, ID3D11DepthStencilState**) {
  return E_NOTIMPL;
}
HRESULT FakeDevice::CreateRasterizerState(const D3D11_RASTERIZER_DESC*, ID3D11RasterizerState**) { return E_NOTIMPL; }
HRESULT FakeDevice::CreateSamplerState(const D3D11_SAMPLER_DESC*, ID3D11SamplerState**) { return E_NOTIMPL; }

}  // namespace d3dx_test
