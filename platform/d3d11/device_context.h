// The immediate context: the bound state of the pipeline and the work issued on
// it.  It keeps one gpu::DrawState up to date as bindings change (each object
// carries its state already resolved), so a Draw passes it on without
// translating anything; only the match between input layout and vertex shader
// is looked up at draw time, from the layout's cache, when either changed.
// Internal to platform/d3d11.
#pragma once

#include <d3d11.h>

#include <cstdint>

#include "gpu/core/pipeline_limits.h"
#include "gpu/pipeline/pipeline.h"

namespace d3d11 {

// Pointers are enough in this header. Code that converts them to their Direct3D interfaces or
// calls their methods needs the full class headers.
class BlendState;
class Buffer;
class DepthStencilState;
class DepthStencilView;
class Device;
class InputLayout;
class RasterizerState;
class RenderTargetView;
class SamplerState;
class ShaderResourceView;
class Texture2D;
template <class Interface>
class Shader;

// The VS, GS and PS methods for buffers, views and samplers have private counterparts that take
// the same arguments plus a stage index. Slot arguments describe a range: start 2 and count 3
// address slots 2, 3 and 4. Interfaces returned by the Get* methods carry a COM reference that the
// caller must release.
class DeviceContext final : public ID3D11DeviceContext {
 public:
  explicit DeviceContext(Device* device);
  // Not virtual, since the COM interfaces declare no virtual destructor. That works because the
  // class is final and the device deletes its context through a DeviceContext pointer.
  ~DeviceContext();

  // COM references of the context are references of its device.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  // The last Release can destroy the device, whose destructor deletes this context, so neither may
  // be touched afterwards.
  ULONG STDMETHODCALLTYPE Release() override;
  void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override;

  void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* inputLayout) override;
  // The three arrays run in parallel: entry i describes slot startSlot + i, and the range must end
  // within the input slot count.
  void STDMETHODCALLTYPE IASetVertexBuffers(UINT startSlot, UINT numBuffers,
                                            ID3D11Buffer* const* vertexBuffers, const UINT* strides,
                                            const UINT* offsets) override;
  void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;
  void STDMETHODCALLTYPE IAGetInputLayout(ID3D11InputLayout** inputLayout) override;
  void STDMETHODCALLTYPE IAGetVertexBuffers(UINT startSlot, UINT numBuffers,
                                            ID3D11Buffer** vertexBuffers, UINT* strides,
                                            UINT* offsets) override;
  void STDMETHODCALLTYPE IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* topology) override;

  void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* shader,
                                     ID3D11ClassInstance* const* classInstances,
                                     UINT numClassInstances) override;
  void STDMETHODCALLTYPE VSSetConstantBuffers(UINT startSlot, UINT numBuffers,
                                              ID3D11Buffer* const* constantBuffers) override;
  void STDMETHODCALLTYPE VSSetShaderResources(UINT startSlot, UINT numViews,
                                              ID3D11ShaderResourceView* const* views) override;
  void STDMETHODCALLTYPE VSSetSamplers(UINT startSlot, UINT numSamplers,
                                       ID3D11SamplerState* const* samplers) override;
  void STDMETHODCALLTYPE VSGetShader(ID3D11VertexShader** shader,
                                     ID3D11ClassInstance** classInstances,
                                     UINT* numClassInstances) override;
  void STDMETHODCALLTYPE VSGetConstantBuffers(UINT startSlot, UINT numBuffers,
                                              ID3D11Buffer** constantBuffers) override;
  void STDMETHODCALLTYPE VSGetShaderResources(UINT startSlot, UINT numViews,
                                              ID3D11ShaderResourceView** views) override;
  void STDMETHODCALLTYPE VSGetSamplers(UINT startSlot, UINT numSamplers,
                                       ID3D11SamplerState** samplers) override;

  // The geometry stage is optional in Direct3D 11; a null shader turns it off.
  void STDMETHODCALLTYPE GSSetShader(ID3D11GeometryShader* shader,
                                     ID3D11ClassInstance* const* classInstances,
                                     UINT numClassInstances) override;
  void STDMETHODCALLTYPE GSSetConstantBuffers(UINT startSlot, UINT numBuffers,
                                              ID3D11Buffer* const* constantBuffers) override;
  void STDMETHODCALLTYPE GSSetShaderResources(UINT startSlot, UINT numViews,
                                              ID3D11ShaderResourceView* const* views) override;
  void STDMETHODCALLTYPE GSSetSamplers(UINT startSlot, UINT numSamplers,
                                       ID3D11SamplerState* const* samplers) override;
  void STDMETHODCALLTYPE GSGetShader(ID3D11GeometryShader** shader,
                                     ID3D11ClassInstance** classInstances,
                                     UINT* numClassInstances) override;
  void STDMETHODCALLTYPE GSGetConstantBuffers(UINT startSlot, UINT numBuffers,
                                              ID3D11Buffer** constantBuffers) override;
  void STDMETHODCALLTYPE GSGetShaderResources(UINT startSlot, UINT numViews,
                                              ID3D11ShaderResourceView** views) override;
  void STDMETHODCALLTYPE GSGetSamplers(UINT startSlot, UINT numSamplers,
                                       ID3D11SamplerState** samplers) override;

  // A null pixel shader is legal in Direct3D 11 and is common for depth-only passes.
  void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* shader,
                                     ID3D11ClassInstance* const* classInstances,
                                     UINT numClassInstances) override;
  void STDMETHODCALLTYPE PSSetConstantBuffers(UINT startSlot, UINT numBuffers,
                                              ID3D11Buffer* const* constantBuffers) override;
  void STDMETHODCALLTYPE PSSetShaderResources(UINT startSlot, UINT numViews,
                                              ID3D11ShaderResourceView* const* views) override;
  void STDMETHODCALLTYPE PSSetSamplers(UINT startSlot, UINT numSamplers,
                                       ID3D11SamplerState* const* samplers) override;
  void STDMETHODCALLTYPE PSGetShader(ID3D11PixelShader** shader,
                                     ID3D11ClassInstance** classInstances,
                                     UINT* numClassInstances) override;
  void STDMETHODCALLTYPE PSGetConstantBuffers(UINT startSlot, UINT numBuffers,
                                              ID3D11Buffer** constantBuffers) override;
  void STDMETHODCALLTYPE PSGetShaderResources(UINT startSlot, UINT numViews,
                                              ID3D11ShaderResourceView** views) override;
  void STDMETHODCALLTYPE PSGetSamplers(UINT startSlot, UINT numSamplers,
                                       ID3D11SamplerState** samplers) override;

  void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* rasterizerState) override;
  // A call replaces the whole set: viewports beyond numViewports are disabled, not kept from an
  // earlier call.
  void STDMETHODCALLTYPE RSSetViewports(UINT numViewports, const D3D11_VIEWPORT* viewports) override;
  void STDMETHODCALLTYPE RSSetScissorRects(UINT numRects, const D3D11_RECT* rects) override;
  void STDMETHODCALLTYPE RSGetState(ID3D11RasterizerState** rasterizerState) override;
  // numViewports goes both ways: the array's capacity on entry, a count on return. A null array
  // asks for the count alone.
  void STDMETHODCALLTYPE RSGetViewports(UINT* numViewports, D3D11_VIEWPORT* viewports) override;
  void STDMETHODCALLTYPE RSGetScissorRects(UINT* numRects, D3D11_RECT* rects) override;

  // Replaces all targets at once, so slots from numViews upward become unbound. Direct3D 11 also
  // forbids reading a resource through a shader view while it is bound for output, which is why
  // targets and views cannot be tracked independently.
  void STDMETHODCALLTYPE OMSetRenderTargets(UINT numViews,
                                            ID3D11RenderTargetView* const* renderTargetViews,
                                            ID3D11DepthStencilView* depthStencilView) override;
  // The array parameter is really a pointer and may be null, which in Direct3D 11 means a factor
  // of 1 in all four channels.
  void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState* blendState, const FLOAT blendFactor[4],
                                         UINT sampleMask) override;
  // A null state selects Direct3D's default: depth test on, function LESS, writes on, stencil off.
  void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D11DepthStencilState* depthStencilState,
                                                UINT stencilRef) override;
  void STDMETHODCALLTYPE OMGetRenderTargets(UINT numViews,
                                            ID3D11RenderTargetView** renderTargetViews,
                                            ID3D11DepthStencilView** depthStencilView) override;
  void STDMETHODCALLTYPE OMGetBlendState(ID3D11BlendState** blendState, FLOAT blendFactor[4],
                                         UINT* sampleMask) override;
  void STDMETHODCALLTYPE OMGetDepthStencilState(ID3D11DepthStencilState** depthStencilState,
                                                UINT* stencilRef) override;

  void STDMETHODCALLTYPE Draw(UINT vertexCount, UINT startVertexLocation) override;
  void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* renderTargetView,
                                               const FLOAT colorRGBA[4]) override;
  // clearFlags is a bit mask choosing depth, stencil or both; the value for an unselected part is
  // ignored.
  void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView* depthStencilView,
                                               UINT clearFlags, FLOAT depth, UINT8 stencil) override;
  // Direct3D numbers subresources as mip + slice * mip levels: mip 2 of slice 1 in a texture with
  // 5 levels is 7. A buffer has only subresource 0.
  HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType,
                                UINT mapFlags, D3D11_MAPPED_SUBRESOURCE* mappedResource) override;
  void STDMETHODCALLTYPE Unmap(ID3D11Resource* resource, UINT subresource) override;
  // A null dstBox means the whole subresource. The box's far edges are exclusive, so left 4 and
  // right 8 cover four texels.
  void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* dstResource, UINT dstSubresource,
                                           const D3D11_BOX* dstBox, const void* srcData,
                                           UINT srcRowPitch, UINT srcDepthPitch) override;
  void STDMETHODCALLTYPE CopyResource(ID3D11Resource* dstResource,
                                      ID3D11Resource* srcResource) override;
  void STDMETHODCALLTYPE GenerateMips(ID3D11ShaderResourceView* shaderResourceView) override;
  // Returns the context to Direct3D's defaults. The initializers of the members below describe
  // that same starting state, so a new piece of bound state needs both an initializer and a reset.
  void STDMETHODCALLTYPE ClearState() override;
  // Does nothing, so calling it neither submits nor waits for work.
  void STDMETHODCALLTYPE Flush() override {}
  D3D11_DEVICE_CONTEXT_TYPE STDMETHODCALLTYPE GetType() override {
    return D3D11_DEVICE_CONTEXT_IMMEDIATE;
  }

  // The state the next Draw passes to the pipeline (for tests and the layer).
  const gpu::DrawState& drawState() const { return draw_; }

 private:
  // The values index stages_, and kStageCount gives its size; it is not a stage itself.
  enum Stage { kVertexStage = 0, kGeometryStage = 1, kPixelStage = 2, kStageCount = 3 };
  // The array sizes are the pipeline's limits, not Direct3D's, so a slot number from the program
  // must be checked against these before it is used as an index.
  struct StageSlots {
    Buffer* constantBuffers[gpu::kMaxConstantBufferSlots] = {};
    ShaderResourceView* views[gpu::kMaxTextureSlots] = {};
    SamplerState* samplers[gpu::kMaxSamplerSlots] = {};
    // An exclusive bound that lets a scan over the views stop early: a view at slot 5 needs a
    // limit of at least 6. A value that is too high only costs time, while one that is too low
    // hides bound views.
    UINT viewLimit = 0;  // no view is bound at this slot or above
  };

  // Returns a mutable reference, so changes reach the stored bindings directly. Here and in the
  // helpers below, stage is a plain int that the compiler does not check; only 0 to 2 are valid.
  gpu::ShaderBindings& bindingsOf(int stage);
  void setConstantBuffers(int stage, UINT start, UINT count, ID3D11Buffer* const* buffers);
  void setShaderResources(int stage, UINT start, UINT count,
                          ID3D11ShaderResourceView* const* views);
  void setSamplers(int stage, UINT start, UINT count, ID3D11SamplerState* const* samplers);
  void getConstantBuffers(int stage, UINT start, UINT count, ID3D11Buffer** buffers);
  void getShaderResources(int stage, UINT start, UINT count, ID3D11ShaderResourceView** views);
  void getSamplers(int stage, UINT start, UINT count, ID3D11SamplerState** samplers);
  void bindView(int stage, UINT slot, ShaderResourceView* view);

  // This and unbindViewsOfTargets serve the two directions of the read/write conflict: a view may
  // arrive while its resource is a target, or a target while its resource is being read.
  bool isBoundAsTarget(const ShaderResourceView* view) const;
  void unbindViewsOfTargets();
  // Works per slot because a stream depends on three arrays together: buffer, stride and offset.
  void updateStream(UINT slot);
  // Left until the draw because layout and shader are set by separate calls in either order.
  // Setting both changes the pair twice but needs just one lookup.
  bool resolveInputs();

  // Must not be a counted reference: the context is deleted by the device's destructor, which
  // would never run if the context kept the device alive.
  Device* device_;

  // The bound objects here and below are held through layer references, not COM references; null
  // means nothing is bound.
  InputLayout* inputLayout_ = nullptr;
  Buffer* vertexBuffers_[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  UINT strides_[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  UINT offsets_[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  // Undefined until the program sets one, and Direct3D cannot draw with an undefined topology, so
  // topologySupported_ starts false to agree with it.
  D3D11_PRIMITIVE_TOPOLOGY topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  bool topologySupported_ = false;

  Shader<ID3D11VertexShader>* vertexShader_ = nullptr;
  Shader<ID3D11GeometryShader>* geometryShader_ = nullptr;
  Shader<ID3D11PixelShader>* pixelShader_ = nullptr;
  StageSlots stages_[kStageCount];

  RasterizerState* rasterizerState_ = nullptr;
  D3D11_VIEWPORT viewports_[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
  // Counts the entries in use; the array always has room for the Direct3D maximum of 16.
  UINT viewportCount_ = 0;
  D3D11_RECT scissorRects_[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
  UINT scissorCount_ = 0;

  RenderTargetView* renderTargets_[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
  DepthStencilView* depthStencilView_ = nullptr;
  BlendState* blendState_ = nullptr;
  // Factor 1 in each channel and a mask with all bits set are Direct3D's initial values, so
  // neither alters blending or drops samples before the program sets them.
  FLOAT blendFactor_[4] = {1, 1, 1, 1};
  UINT sampleMask_ = D3D11_DEFAULT_SAMPLE_MASK;
  DepthStencilState* depthStencilState_ = nullptr;
  // DepthStencilState::create refuses descriptions with stencil enabled, so this value has no test
  // to take part in.
  UINT stencilRef_ = 0;

  // Inputs of the vertex shader through the layout: re-resolved when either changed.
  bool inputsDirty_ = true;
  // Starts false because nothing has been resolved yet; it says something about the current pair
  // only while inputsDirty_ is false.
  bool inputsValid_ = false;
  uint32_t requiredStreams_ = 0;

  // Derived from the bindings above, so a change to a binding that is not carried over here would
  // leave the next draw using the old state.
  gpu::DrawState draw_;
};

}  // namespace d3d11
