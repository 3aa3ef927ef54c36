// The context's bindings: input assembler, shader stages, rasterizer, output
// merger, their Get* counterparts and ClearState.  The work the context issues
// (Draw, clears, Map, copies, GenerateMips) is in device_context_work.cpp.
//
// Sections: lifetime; input assembler; shader stages; rasterizer; output
// merger and the target / shader-resource hazard rule; ClearState.
#include "device_context.h"

#include "blend_state.h"
#include "buffer.h"
#include "depth_stencil_state.h"
#include "depth_stencil_view.h"
#include "device.h"
#include "device_child.h"
#include "diagnostics.h"
#include "input_layout.h"
#include "rasterizer_state.h"
#include "render_target_view.h"
#include "sampler_state.h"
#include "shader_resource_view.h"
#include "shaders.h"
#include "texture2d.h"

namespace d3d11 {

namespace {

// Hands a bound object back to the program with a COM reference.
template <class Interface, class T>
void handOut(T* object, Interface** out) {
  // A null object is stored as null, so an empty slot still gives the caller a defined pointer.
  // For an object held just by its binding, this AddRef also takes its device reference again.
  if (object != nullptr) object->AddRef();
  *out = object;
}

// On an unsupported topology out keeps its previous value, so callers must go by the result and
// not by out.
bool translateTopology(D3D11_PRIMITIVE_TOPOLOGY topology, gpu::Topology& out) {
  switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: out = gpu::Topology::PointList; return true;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: out = gpu::Topology::LineList; return true;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: out = gpu::Topology::LineStrip; return true;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST: out = gpu::Topology::TriangleList; return true;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: out = gpu::Topology::TriangleStrip; return true;
    default: return false;
  }
}

// Checks a slot range before anything is changed, so a bad call is dropped whole and not half
// applied.
bool rangeFits(const char* call, UINT start, UINT count, UINT limit) {
  // Testing start first keeps limit - start from wrapping, and no sum is formed that could
  // overflow. With limit 16 and start 14, a count of 2 fits and 3 does not. A start equal to the
  // limit passes with count 0.
  if (start > limit || count > limit - start) {
    report("%s: slots %u to %u are outside 0 to %u; the call is ignored", call, start,
           start + count - 1, limit - 1);
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- lifetime

DeviceContext::DeviceContext(Device* device) : device_(device) {
  // Sampler pointers in draw_ are never null. They must be filled here because setSamplers skips a
  // slot whose binding does not change, so setting null on a slot that was never used would not
  // write the default.
  for (int stage = 0; stage < kStageCount; ++stage)
    for (const gpu::SamplerDesc*& sampler : bindingsOf(stage).samplers)
      sampler = &gpu::defaultSampler();  // an empty slot
}

// Drops the layer references of the bindings, which destroys objects that have no other holder.
// Their destruction this way does not release the device, as they gave up that reference with
// their last COM one.
DeviceContext::~DeviceContext() { ClearState(); }

HRESULT DeviceContext::QueryInterface(REFIID riid, void** object) {
  const bool known = riid == IID_IUnknown || riid == IID_ID3D11DeviceChild ||
                     riid == IID_ID3D11DeviceContext;
  return answerInterface(static_cast<ID3D11DeviceContext*>(this), known, object);
}

// The context has no count of its own: a program that holds just the context keeps the device
// alive, and the reverse. Device::~Device deletes the context directly.
ULONG DeviceContext::AddRef() { return device_->AddRef(); }
ULONG DeviceContext::Release() { return device_->Release(); }

void DeviceContext::GetDevice(ID3D11Device** device) {
  if (device == nullptr) return;
  // The caller gets its own reference on the device, which is the same count the context uses.
  device_->AddRef();
  *device = device_;
}

// ---------------------------------------------------------------- input assembler

void DeviceContext::IASetInputLayout(ID3D11InputLayout* inputLayout) {
  // Binding the same layout again costs nothing; the streams already match it.
  if (!rebindPrivate(inputLayout_, asInputLayout(inputLayout))) return;
  // Set when either the input layout or the vertex shader changes, so that whatever depends on the
  // pair is worked out again.
  inputsDirty_ = true;
  // The new layout may mark other slots as per-instance, which changes the effective stride even
  // though no buffer was rebound.
  for (UINT slot = 0; slot < UINT(gpu::kMaxVertexStreams); ++slot) updateStream(slot);  // strides
}

// Rebuilds one stream of draw_ from the bound buffer, its stride and offset, and the input layout.
// It must run after any of these changes, since draw_ holds a derived copy.
void DeviceContext::updateStream(UINT slot) {
  // The index would fall outside draw_.streams, and the shift below would not be meaningful
  // either. The binding itself is still recorded, so IAGetVertexBuffers returns it.
  if (slot >= UINT(gpu::kMaxVertexStreams)) return;  // no layout can read it
  gpu::VertexStream& stream = draw_.streams[slot];
  Buffer* buffer = vertexBuffers_[slot];
  // The stream keeps a raw pointer into the buffer; the layer reference in vertexBuffers_ is what
  // keeps that memory alive.
  stream.data = buffer != nullptr ? buffer->data() : nullptr;
  stream.size = buffer != nullptr ? buffer->size() : 0;
  stream.offset = offsets_[slot];
  // Draw draws instance 0 only, so per-instance data is the same for every vertex.
  const bool perInstance =
      inputLayout_ != nullptr && (inputLayout_->perInstanceSlots() & (1u << slot));
  // Stride 0 makes each vertex read the same element. With stride 24, vertex 2 is fetched 48 bytes
  // past the offset; with stride 0 it is fetched at the offset itself, like vertex 0. strides_
  // keeps the 24 for the Get call and for a later layout.
  stream.stride = perInstance ? 0 : strides_[slot];
}

void DeviceContext::IASetVertexBuffers(UINT startSlot, UINT numBuffers,
                                       ID3D11Buffer* const* vertexBuffers, const UINT* strides,
                                       const UINT* offsets) {
  // The limit is the API's slot count, not the number of streams a draw can read.
  if (!rangeFits("IASetVertexBuffers", startSlot, numBuffers,
                 D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT))
    return;
  for (UINT i = 0; i < numBuffers; ++i) {
    const UINT slot = startSlot + i;
    // A null array unbinds the whole range.
    Buffer* buffer = vertexBuffers != nullptr ? asBuffer(vertexBuffers[i]) : nullptr;
    // A buffer of the wrong kind leaves the slot empty; the former buffer does not stay bound.
    if (buffer != nullptr && !(buffer->desc().BindFlags & D3D11_BIND_VERTEX_BUFFER)) {
      report("IASetVertexBuffers: the buffer for slot %u lacks D3D11_BIND_VERTEX_BUFFER", slot);
      buffer = nullptr;
    }
    // The result is ignored on purpose: the same buffer may come with a new stride or offset, so
    // the stream is rebuilt regardless.
    rebindPrivate(vertexBuffers_[slot], buffer);
    // An empty slot gets stride and offset 0, whatever the arrays say.
    strides_[slot] = buffer != nullptr && strides != nullptr ? strides[i] : 0;
    offsets_[slot] = buffer != nullptr && offsets != nullptr ? offsets[i] : 0;
    updateStream(slot);
  }
}

void DeviceContext::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  // Kept as given, even when unsupported, so that IAGetPrimitiveTopology returns what the program
  // set.
  topology_ = topology;
  // On failure draw_.topology still holds the last supported value, and topologySupported_ is what
  // marks it as not usable.
  topologySupported_ = translateTopology(topology, draw_.topology);
  // UNDEFINED is the normal value after ClearState, so it is not reported, though it is no more
  // drawable than the others.
  if (!topologySupported_ && topology != D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED)
    report("IASetPrimitiveTopology: topology %d is unsupported; draws will draw nothing",
           int(topology));
}

void DeviceContext::IAGetInputLayout(ID3D11InputLayout** inputLayout) {
  // An unbound layout is handed out as null.
  if (inputLayout != nullptr) handOut(inputLayout_, inputLayout);
}

void DeviceContext::IAGetVertexBuffers(UINT startSlot, UINT numBuffers,
                                       ID3D11Buffer** vertexBuffers, UINT* strides,
                                       UINT* offsets) {
  // A range outside the slots leaves the output arrays untouched.
  if (!rangeFits("IAGetVertexBuffers", startSlot, numBuffers,
                 D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT))
    return;
  for (UINT i = 0; i < numBuffers; ++i) {
    // Each of the three arrays is optional on its own. Buffers come back with a COM reference that
    // the caller must release.
    if (vertexBuffers != nullptr) handOut(vertexBuffers_[startSlot + i], &vertexBuffers[i]);
    // The program's own stride, not the 0 that a per-instance slot has in its stream.
    if (strides != nullptr) strides[i] = strides_[startSlot + i];
    if (offsets != nullptr) offsets[i] = offsets_[startSlot + i];
  }
}

void DeviceContext::IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* topology) {
  if (topology != nullptr) *topology = topology_;
}

// ---------------------------------------------------------------- shader stages

gpu::ShaderBindings& DeviceContext::bindingsOf(int stage) {
  // Maps a stage index to its part of draw_. Any value other than the vertex and geometry stages
  // gives the pixel bindings, so callers must pass a valid stage.
  switch (stage) {
    case kVertexStage: return draw_.vertexBindings;
    case kGeometryStage: return draw_.geometryBindings;
    default: return draw_.pixelBindings;
  }
}

// Keeps two records in step: stages_ holds the objects with their layer references, for the Get
// calls, and draw_ holds the plain pointers and sizes a draw reads.
void DeviceContext::setConstantBuffers(int stage, UINT start, UINT count,
                                       ID3D11Buffer* const* buffers) {
  if (!rangeFits("SetConstantBuffers", start, count, gpu::kMaxConstantBufferSlots)) return;
  StageSlots& slots = stages_[stage];
  gpu::ShaderBindings& bindings = bindingsOf(stage);
  for (UINT i = 0; i < count; ++i) {
    const UINT slot = start + i;
    Buffer* buffer = buffers != nullptr ? asBuffer(buffers[i]) : nullptr;
    // As with vertex buffers, a wrong bind flag empties the slot and the rest of the range is
    // still processed.
    if (buffer != nullptr && !(buffer->desc().BindFlags & D3D11_BIND_CONSTANT_BUFFER)) {
      report("SetConstantBuffers: the buffer for slot %u lacks D3D11_BIND_CONSTANT_BUFFER", slot);
      buffer = nullptr;
    }
    // An unchanged slot already has the right pointer and size in draw_, so it is skipped.
    if (!rebindPrivate(slots.constantBuffers[slot], buffer)) continue;
    bindings.constantBuffers[slot] = buffer != nullptr ? buffer->data() : nullptr;
    bindings.constantBufferSizes[slot] = buffer != nullptr ? buffer->size() : 0;
  }
}

// Sets one slot in both stages_ and draw_. setShaderResources and unbindViewsOfTargets both go
// through here, which keeps the two records equal.
void DeviceContext::bindView(int stage, UINT slot, ShaderResourceView* view) {
  StageSlots& slots = stages_[stage];
  if (!rebindPrivate(slots.views[slot], view)) return;
  // An empty ImageView replaces the old one, so no pointer to a released texture is left in draw_.
  bindingsOf(stage).textures[slot] = view != nullptr ? view->imageView() : gpu::ImageView{};
  // viewLimit is an upper bound: no view sits at or above it. Binding slot 5 with limit 2 raises
  // it to 6; unbinding slot 5 leaves it at 6 until unbindViewsOfTargets or ClearState lowers it.
  if (view != nullptr && slot >= slots.viewLimit) slots.viewLimit = slot + 1;
}

void DeviceContext::setShaderResources(int stage, UINT start, UINT count,
                                       ID3D11ShaderResourceView* const* views) {
  if (!rangeFits("SetShaderResources", start, count, gpu::kMaxTextureSlots)) return;
  for (UINT i = 0; i < count; ++i) {
    ShaderResourceView* view = views != nullptr ? asShaderResourceView(views[i]) : nullptr;
    // A subresource that is being rendered to cannot be read: Direct3D 11 binds null.
    if (view != nullptr && isBoundAsTarget(view)) view = nullptr;
    // Also called with null, so a refused view clears the slot and does not leave the earlier one
    // in place.
    bindView(stage, start + i, view);
  }
}

void DeviceContext::setSamplers(int stage, UINT start, UINT count,
                                ID3D11SamplerState* const* samplers) {
  if (!rangeFits("SetSamplers", start, count, gpu::kMaxSamplerSlots)) return;
  StageSlots& slots = stages_[stage];
  gpu::ShaderBindings& bindings = bindingsOf(stage);
  for (UINT i = 0; i < count; ++i) {
    const UINT slot = start + i;
    // Null array entries, and a null array, select the default sampler.
    SamplerState* sampler = samplers != nullptr ? asSamplerState(samplers[i]) : nullptr;
    if (!rebindPrivate(slots.samplers[slot], sampler)) continue;
    // draw_ stores an address, not a copy, so the sampler state has to stay alive while it is
    // bound; the layer reference just taken sees to that.
    bindings.samplers[slot] =
        sampler != nullptr ? &sampler->samplerDesc() : &gpu::defaultSampler();
  }
}

void DeviceContext::getConstantBuffers(int stage, UINT start, UINT count, ID3D11Buffer** buffers) {
  // With a null array or a bad range nothing is written and no references are added.
  if (buffers == nullptr || !rangeFits("GetConstantBuffers", start, count,
                                       gpu::kMaxConstantBufferSlots))
    return;
  for (UINT i = 0; i < count; ++i) handOut(stages_[stage].constantBuffers[start + i], &buffers[i]);
}

void DeviceContext::getShaderResources(int stage, UINT start, UINT count,
                                       ID3D11ShaderResourceView** views) {
  if (views == nullptr || !rangeFits("GetShaderResources", start, count, gpu::kMaxTextureSlots))
    return;
  // Views that were dropped because their texture became a target come back as null.
  for (UINT i = 0; i < count; ++i) handOut(stages_[stage].views[start + i], &views[i]);
}

void DeviceContext::getSamplers(int stage, UINT start, UINT count, ID3D11SamplerState** samplers) {
  if (samplers == nullptr || !rangeFits("GetSamplers", start, count, gpu::kMaxSamplerSlots)) return;
  // A slot that uses the default sampler is returned as null, since no state object stands behind
  // it.
  for (UINT i = 0; i < count; ++i) handOut(stages_[stage].samplers[start + i], &samplers[i]);
}

// The class instances are ignored, which is why VSGetShader reports none.
void DeviceContext::VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) {
  if (!rebindPrivate(vertexShader_, asVertexShader(shader))) return;
  // draw_ gets the program inside the shader object, which the layer reference on vertexShader_
  // keeps alive.
  draw_.vertexShader = vertexShader_ != nullptr ? vertexShader_->program() : nullptr;
  // The layout is matched against the vertex shader, so a new shader calls for the same update as
  // a new layout.
  inputsDirty_ = true;
}

void DeviceContext::GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const*, UINT) {
  if (!rebindPrivate(geometryShader_, asGeometryShader(shader))) return;
  // Null here means no geometry stage. inputsDirty_ is left alone, because vertex inputs do not
  // depend on this shader.
  draw_.geometryShader = geometryShader_ != nullptr ? geometryShader_->program() : nullptr;
}

void DeviceContext::PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) {
  if (!rebindPrivate(pixelShader_, asPixelShader(shader))) return;
  // No shader gives a null program, the state ClearState returns to.
  draw_.pixelShader = pixelShader_ != nullptr ? pixelShader_->program() : nullptr;
}

void DeviceContext::VSGetShader(ID3D11VertexShader** shader, ID3D11ClassInstance**,
                                UINT* numClassInstances) {
  if (shader != nullptr) handOut(vertexShader_, shader);
  // Zero is written even when no shader is bound, so the caller's variable is always set.
  if (numClassInstances != nullptr) *numClassInstances = 0;
}

void DeviceContext::GSGetShader(ID3D11GeometryShader** shader, ID3D11ClassInstance**,
                                UINT* numClassInstances) {
  if (shader != nullptr) handOut(geometryShader_, shader);
  if (numClassInstances != nullptr) *numClassInstances = 0;
}

void DeviceContext::PSGetShader(ID3D11PixelShader** shader, ID3D11ClassInstance**,
                                UINT* numClassInstances) {
  if (shader != nullptr) handOut(pixelShader_, shader);
  if (numClassInstances != nullptr) *numClassInstances = 0;
}

// Writes the six resource methods of one stage, each forwarding to the shared function with that
// stage's index. With prefix VS, the first becomes VSSetConstantBuffers. A change to the shared
// functions therefore reaches all three stages at once.
#define D3D11_STAGE_RESOURCE_METHODS(prefix, stage)                                              \
  void DeviceContext::prefix##SetConstantBuffers(UINT s, UINT n, ID3D11Buffer* const* b) {     \
    setConstantBuffers(stage, s, n, b);                                                          \
  }                                                                                              \
  void DeviceContext::prefix##SetShaderResources(UINT s, UINT n,                                 \
                                                 ID3D11ShaderResourceView* const* v) {           \
    setShaderResources(stage, s, n, v);                                                          \
  }                                                                                              \
  void DeviceContext::prefix##SetSamplers(UINT s, UINT n, ID3D11SamplerState* const* p) {      \
    setSamplers(stage, s, n, p);                                                                 \
  }                                                                                              \
  void DeviceContext::prefix##GetConstantBuffers(UINT s, UINT n, ID3D11Buffer** b) {           \
    getConstantBuffers(stage, s, n, b);                                                          \
  }                                                                                              \
  void DeviceContext::prefix##GetShaderResources(UINT s, UINT n, ID3D11ShaderResourceView** v) { \
    getShaderResources(stage, s, n, v);                                                          \
  }                                                                                              \
  void DeviceContext::prefix##GetSamplers(UINT s, UINT n, ID3D11SamplerState** p) {            \
    getSamplers(stage, s, n, p);                                                                 \
  }

// Three uses of six methods define 18 members, whose names must match the interface. The macro is
// removed again straight after.
D3D11_STAGE_RESOURCE_METHODS(VS, kVertexStage)
D3D11_STAGE_RESOURCE_METHODS(GS, kGeometryStage)
D3D11_STAGE_RESOURCE_METHODS(PS, kPixelStage)
#undef D3D11_STAGE_RESOURCE_METHODS

// ---------------------------------------------------------------- rasterizer

void DeviceContext::RSSetState(ID3D11RasterizerState* rasterizerState) {
  rebindPrivate(rasterizerState_, asRasterizerState(rasterizerState));
  // The scissor rectangle belongs to the context, not to the state object.
  int scissor[4];
  // Saved because the next assignment replaces the whole raster struct, scissor included. A
  // rectangle set before RSSetState would otherwise be lost.
  for (int i = 0; i < 4; ++i) scissor[i] = draw_.raster.scissor[i];
  // With no state bound, the defaults of gpu::RasterState apply.
  draw_.raster = rasterizerState_ != nullptr ? rasterizerState_->rasterState() : gpu::RasterState{};
  for (int i = 0; i < 4; ++i) draw_.raster.scissor[i] = scissor[i];
}

void DeviceContext::RSSetViewports(UINT numViewports, const D3D11_VIEWPORT* viewports) {
  // A count of 0 with a null array is valid and clears the viewports, as ClearState does; a null
  // array with a higher count is refused before anything changes.
  if (numViewports > D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE ||
      (numViewports > 0 && viewports == nullptr)) {
    report("RSSetViewports: %u viewports; the call is ignored", numViewports);
    return;
  }
  // Entries past numViewports keep their old values, so readers must stop at viewportCount_.
  for (UINT i = 0; i < numViewports; ++i) viewports_[i] = viewports[i];
  viewportCount_ = numViewports;
  // Only viewport 0 is drawn to; with none set nothing is drawn.
  draw_.viewport = gpu::Viewport{};
  // Without this test viewports[0] would be read from a possibly null array.
  if (numViewports > 0) {
    const D3D11_VIEWPORT& v = viewports[0];
    draw_.viewport = {v.TopLeftX, v.TopLeftY, v.Width, v.Height, v.MinDepth, v.MaxDepth};
  }
}

void DeviceContext::RSSetScissorRects(UINT numRects, const D3D11_RECT* rects) {
  // The same rule as for viewports: too many, or a count without an array, changes nothing.
  if (numRects > D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE ||
      (numRects > 0 && rects == nullptr)) {
    report("RSSetScissorRects: %u rectangles; the call is ignored", numRects);
    return;
  }
  for (UINT i = 0; i < numRects; ++i) scissorRects_[i] = rects[i];
  scissorCount_ = numRects;
  // With no rectangles set, the scissor becomes the empty rectangle 0, 0, 0, 0.
  const D3D11_RECT none = {0, 0, 0, 0};
  const D3D11_RECT& r = numRects > 0 ? rects[0] : none;
  // Written straight into draw_.raster, beside the fields that come from the state object, which
  // is why RSSetState has to carry these four over.
  draw_.raster.scissor[0] = r.left;
  draw_.raster.scissor[1] = r.top;
  draw_.raster.scissor[2] = r.right;
  draw_.raster.scissor[3] = r.bottom;
}

void DeviceContext::RSGetState(ID3D11RasterizerState** rasterizerState) {
  if (rasterizerState != nullptr) handOut(rasterizerState_, rasterizerState);
}

void DeviceContext::RSGetViewports(UINT* numViewports, D3D11_VIEWPORT* viewports) {
  if (numViewports == nullptr) return;
  // With an array, *numViewports is its capacity; without one, it receives the number of viewports
  // set, so a program can ask for the size first.
  if (viewports != nullptr) {
    // With capacity 4 and 1 viewport set, this loop fills element 0 and the next one zeroes
    // elements 1 to 3.
    for (UINT i = 0; i < *numViewports && i < viewportCount_; ++i) viewports[i] = viewports_[i];
    for (UINT i = viewportCount_; i < *numViewports &&
                                  i < D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE;
         ++i)
      viewports[i] = D3D11_VIEWPORT{};
  } else {
    *numViewports = viewportCount_;
  }
}

void DeviceContext::RSGetScissorRects(UINT* numRects, D3D11_RECT* rects) {
  if (numRects == nullptr) return;
  // Follows RSGetViewports: the rectangles set come first, then empty ones up to the capacity or
  // the API's limit, whichever is smaller.
  if (rects != nullptr) {
    for (UINT i = 0; i < *numRects && i < scissorCount_; ++i) rects[i] = scissorRects_[i];
    for (UINT i = scissorCount_;
         i < *numRects && i < D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE; ++i)
      rects[i] = D3D11_RECT{0, 0, 0, 0};
  } else {
    *numRects = scissorCount_;
  }
}

// ---------------------------------------------------------------- output merger

bool DeviceContext::isBoundAsTarget(const ShaderResourceView* view) const {
  // Compares texture and mip level together, so a view that does not cover the target's level may
  // stay bound while another level is rendered to. Empty target slots are skipped.
  for (const RenderTargetView* target : renderTargets_)
    if (target != nullptr && view->covers(target->texture(), target->mip())) return true;
  return depthStencilView_ != nullptr &&
         view->covers(depthStencilView_->texture(), depthStencilView_->mip());
}

// Direct3D 11 unbinds every shader-resource view of a subresource that becomes a
// target, in all stages, so a pass never reads what it writes.
void DeviceContext::unbindViewsOfTargets() {
  // Relies on renderTargets_ and depthStencilView_ already holding the new targets, since
  // isBoundAsTarget reads those.
  for (int stage = 0; stage < kStageCount; ++stage) {
    StageSlots& slots = stages_[stage];
    UINT limit = 0;
    // Slots from viewLimit upward hold no view, so the scan can stop there.
    for (UINT slot = 0; slot < slots.viewLimit; ++slot) {
      ShaderResourceView* view = slots.views[slot];
      if (view == nullptr) continue;
      if (isBoundAsTarget(view)) {
        // Passing null cannot raise viewLimit, so the loop's bound is stable while it runs.
        bindView(stage, slot, nullptr);
      } else {
        limit = slot + 1;
      }
    }
    // Tightens the bound to the last view that is left. With views in slots 0 and 3, limit 4 and
    // slot 3 now a target, it drops to 1.
    slots.viewLimit = limit;
  }
}

void DeviceContext::OMSetRenderTargets(UINT numViews, ID3D11RenderTargetView* const* views,
                                       ID3D11DepthStencilView* depthStencilView) {
  // A null array is accepted with numViews 0, which unbinds the colour targets.
  if (numViews > D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT || (numViews > 0 && views == nullptr)) {
    report("OMSetRenderTargets: %u render targets; the call is ignored", numViews);
    return;
  }
  bool changed = false;
  // Runs over all slots, not just numViews, because a call replaces the complete set: slots beyond
  // the given ones are unbound.
  for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
    RenderTargetView* view = i < numViews ? asRenderTargetView(views[i]) : nullptr;
    if (!rebindPrivate(renderTargets_[i], view)) continue;
    changed = true;
    // The binding points at the image inside the texture. The context holds the view and the view
    // holds its texture, so the image outlives the binding.
    draw_.renderTargets[i] = view != nullptr
                                 ? gpu::TargetBinding{&view->texture()->image(), view->mip()}
                                 : gpu::TargetBinding{};
  }
  DepthStencilView* depth = asDepthStencilView(depthStencilView);
  // Depth is replaced by each call too; a null view unbinds it.
  if (rebindPrivate(depthStencilView_, depth)) {
    changed = true;
    draw_.depthTarget = depth != nullptr
                            ? gpu::TargetBinding{&depth->texture()->image(), depth->mip()}
                            : gpu::TargetBinding{};
  }
  // Must come after both colour and depth are in place. With no change there is nothing to do,
  // since setShaderResources already refuses views of the current targets.
  if (changed) unbindViewsOfTargets();
}

void DeviceContext::OMSetBlendState(ID3D11BlendState* blendState, const FLOAT blendFactor[4],
                                    UINT sampleMask) {
  rebindPrivate(blendState_, asBlendState(blendState));
  static const FLOAT kOpaqueFactor[4] = {1, 1, 1, 1};
  // A null factor stands for 1 in all four channels, as in Direct3D 11.
  const FLOAT* factor = blendFactor != nullptr ? blendFactor : kOpaqueFactor;
  // Replaces the whole blend struct, so factor and mask have to be written after it. They belong
  // to the call and not to the state object.
  draw_.blend = blendState_ != nullptr ? blendState_->blendState() : gpu::BlendState{};
  // Stored twice: in draw_ for drawing, and in blendFactor_ for OMGetBlendState.
  for (int c = 0; c < 4; ++c) draw_.blend.blendFactor[c] = blendFactor_[c] = factor[c];
  draw_.blend.sampleMask = sampleMask_ = sampleMask;
}

void DeviceContext::OMSetDepthStencilState(ID3D11DepthStencilState* depthStencilState,
                                           UINT stencilRef) {
  rebindPrivate(depthStencilState_, asDepthStencilState(depthStencilState));
  // Copied by value, so draw_ does not point into the state object. With no state bound, the
  // defaults of gpu::DepthState apply.
  draw_.depth =
      depthStencilState_ != nullptr ? depthStencilState_->depthState() : gpu::DepthState{};
  // Kept for OMGetDepthStencilState alone; it is not put into draw_, as stencil testing is not
  // offered.
  stencilRef_ = stencilRef;
}

void DeviceContext::OMGetRenderTargets(UINT numViews, ID3D11RenderTargetView** renderTargetViews,
                                       ID3D11DepthStencilView** depthStencilView) {
  if (renderTargetViews != nullptr) {
    // Elements of the caller's array past the last target slot are not written.
    for (UINT i = 0; i < numViews && i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i)
      handOut(renderTargets_[i], &renderTargetViews[i]);
  }
  if (depthStencilView != nullptr) handOut(depthStencilView_, depthStencilView);
}

void DeviceContext::OMGetBlendState(ID3D11BlendState** blendState, FLOAT blendFactor[4],
                                    UINT* sampleMask) {
  if (blendState != nullptr) handOut(blendState_, blendState);
  // Returns the factor in effect, so after a call with a null factor this is 1, 1, 1, 1.
  if (blendFactor != nullptr)
    for (int c = 0; c < 4; ++c) blendFactor[c] = blendFactor_[c];
  if (sampleMask != nullptr) *sampleMask = sampleMask_;
}

void DeviceContext::OMGetDepthStencilState(ID3D11DepthStencilState** depthStencilState,
                                           UINT* stencilRef) {
  if (depthStencilState != nullptr) handOut(depthStencilState_, depthStencilState);
  // Each output is optional, so the reference value can be read without taking a reference on the
  // state.
  if (stencilRef != nullptr) *stencilRef = stencilRef_;
}

// ---------------------------------------------------------------- ClearState

void DeviceContext::ClearState() {
  // Returns early if no layout is bound, so the streams are reset by the loop below and not left
  // to this call.
  IASetInputLayout(nullptr);
  // Covers the API's slots, including those beyond the streams a draw reads, since they hold layer
  // references too.
  for (UINT slot = 0; slot < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++slot) {
    releasePrivate(vertexBuffers_[slot]);
    vertexBuffers_[slot] = nullptr;
    strides_[slot] = offsets_[slot] = 0;
    // Runs after the slot is emptied, so the stream drops its pointer into the released buffer.
    updateStream(slot);
  }
  IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED);
  VSSetShader(nullptr, nullptr, 0);
  GSSetShader(nullptr, nullptr, 0);
  PSSetShader(nullptr, nullptr, 0);
  for (int stage = 0; stage < kStageCount; ++stage) {
    // A null array with the full range empties each slot; start 0 with count equal to the limit
    // just passes rangeFits.
    setConstantBuffers(stage, 0, gpu::kMaxConstantBufferSlots, nullptr);
    setShaderResources(stage, 0, gpu::kMaxTextureSlots, nullptr);
    setSamplers(stage, 0, gpu::kMaxSamplerSlots, nullptr);
    // Unbinding does not lower viewLimit by itself, so it is reset here, when no view is left.
    stages_[stage].viewLimit = 0;
  }
  // Keeps the old scissor rectangle, which RSSetScissorRects then clears two lines on.
  RSSetState(nullptr);
  RSSetViewports(0, nullptr);
  RSSetScissorRects(0, nullptr);
  // The scan for conflicting views that this may start ends at once, because viewLimit is already
  // 0 in all stages.
  OMSetRenderTargets(0, nullptr, nullptr);
  // The null factor resets the blend factor to 1 in each channel, and the default mask enables all
  // samples.
  OMSetBlendState(nullptr, nullptr, D3D11_DEFAULT_SAMPLE_MASK);
  OMSetDepthStencilState(nullptr, 0);
}

}  // namespace d3d11
