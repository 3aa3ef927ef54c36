// The work the context issues: Draw, clears, Map / Unmap, UpdateSubresource,
// CopyResource and GenerateMips.  Everything runs to completion before the call
// returns.
#include <cstring>

#include "buffer.h"
#include "depth_stencil_view.h"
#include "device_context.h"
#include "diagnostics.h"
#include "gpu/core/mip_generation.h"
#include "input_layout.h"
#include "render_target_view.h"
#include "shader_resource_view.h"
#include "shaders.h"
#include "texture2d.h"

namespace d3d11 {

namespace {

// True when some input has to be fetched from a vertex buffer. System values are not, and inputs
// with a negative location are skipped, the same test that InputLayout::resolve applies. A shader
// for which this returns false can be drawn with no input layout bound.
bool needsVertexInputs(const ShaderCode& code) {
  for (const d3dc::SignatureElement& input : code.reflection.inputs)
    if (!input.systemValue && input.location >= 0) return true;
  return false;
}

}  // namespace

// Rebuilds the attributes and stream mask in draw_ and requiredStreams_ from the bound vertex
// shader and layout. Both are zeroed first, so neither a failure nor a shader without inputs keeps
// values from the previous match. vertexShader_ is dereferenced unchecked: Draw tests it for null
// before calling.
bool DeviceContext::resolveInputs() {
  draw_.attributeCount = 0;
  requiredStreams_ = 0;
  const ShaderCode& code = vertexShader_->code();
  if (!needsVertexInputs(code)) return true;
  if (inputLayout_ == nullptr) return false;
  const ResolvedInputs& resolved = inputLayout_->resolve(code);
  if (!resolved.valid) return false;
  // Copied rather than referenced, because resolved lives in the layout's cache and a later
  // resolve for another shader may overwrite that entry.
  for (int i = 0; i < resolved.attributeCount; ++i) draw_.attributes[i] = resolved.attributes[i];
  draw_.attributeCount = resolved.attributeCount;
  requiredStreams_ = resolved.requiredStreams;
  return true;
}

// Null bindings draw nothing, as Direct3D 11 does: no vertex shader, no layout
// for a shader with inputs, or no buffer in a slot the layout reads.
void DeviceContext::Draw(UINT vertexCount, UINT startVertexLocation) {
  if (vertexCount == 0 || vertexShader_ == nullptr || !topologySupported_) return;
  // The outcome is kept in inputsValid_ until inputsDirty_ is set again, so draws with unchanged
  // state skip the matching. A failed match is remembered too and keeps refusing draws.
  if (inputsDirty_) {
    inputsValid_ = resolveInputs();
    inputsDirty_ = false;
  }
  if (!inputsValid_) return;
  // Visits the set bits from the lowest up; streams & (streams - 1) clears the lowest one. For
  // 0b101 it checks slot 0, then with 0b100 slot 2, then stops at 0. This runs on each draw that
  // gets here, outside the dirty check, so it sees the buffers bound at that moment.
  for (uint32_t streams = requiredStreams_; streams != 0; streams &= streams - 1) {
    const int slot = __builtin_ctz(streams);
    if (draw_.streams[slot].data == nullptr) return;
  }
  if (geometryShader_ != nullptr &&
      !gpu::geometryTakes(geometryShader_->program()->inputPrimitive(), draw_.topology)) {
    report("Draw: the geometry shader's input primitive does not match topology %d; nothing is "
           "drawn",
           int(topology_));
    return;
  }
  gpu::draw(draw_, vertexCount, startVertexLocation);
}

void DeviceContext::ClearRenderTargetView(ID3D11RenderTargetView* renderTargetView,
                                          const FLOAT colorRGBA[4]) {
  RenderTargetView* view = asRenderTargetView(renderTargetView);
  if (view == nullptr || colorRGBA == nullptr) return;
  gpu::clearRenderTarget(view->texture()->image(), view->mip(), colorRGBA);
}

void DeviceContext::ClearDepthStencilView(ID3D11DepthStencilView* depthStencilView,
                                          UINT clearFlags, FLOAT depth, UINT8 stencil) {
  DepthStencilView* view = asDepthStencilView(depthStencilView);
  if (view == nullptr) return;
  // Each masked flag is nonzero only when its aspect was asked for, so depth and stencil are
  // cleared independently and other flag bits are dropped.
  gpu::clearDepthStencil(view->texture()->image(), view->mip(), clearFlags & D3D11_CLEAR_DEPTH,
                         depth, clearFlags & D3D11_CLEAR_STENCIL, stencil);
}

HRESULT DeviceContext::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType,
                           UINT mapFlags, D3D11_MAPPED_SUBRESOURCE* mappedResource) {
  // Tested before anything else, because the structure is cleared next; that clearing means a
  // later failure leaves the caller with a null pData rather than an old pointer.
  if (mappedResource == nullptr) {
    report("Map: no output for the mapped subresource");
    return E_INVALIDARG;
  }
  *mappedResource = D3D11_MAPPED_SUBRESOURCE{};
  // D3D11_MAP_FLAG_DO_NOT_WAIT is accepted but not passed on: with no work pending there is
  // nothing to wait for.
  if ((mapFlags & ~UINT(D3D11_MAP_FLAG_DO_NOT_WAIT)) != 0) {
    report("Map: unknown map flags 0x%x", mapFlags);
    return E_INVALIDARG;
  }
  if (Buffer* buffer = asBuffer(resource)) return buffer->map(subresource, mapType, mappedResource);
  if (Texture2D* texture = asTexture2D(resource))
    return texture->map(subresource, mapType, mappedResource);
  report("Map: %s", resource == nullptr ? "no resource" : "not a resource of this device");
  return E_INVALIDARG;
}

void DeviceContext::Unmap(ID3D11Resource* resource, UINT subresource) {
  if (Buffer* buffer = asBuffer(resource)) {
    buffer->unmap(subresource);
  } else if (Texture2D* texture = asTexture2D(resource)) {
    texture->unmap(subresource);
  }
}

// The unnamed last parameter is the depth pitch, which neither buffers nor 2-D textures need. The
// row pitch goes only to textures, as a buffer is a single row. A destination of neither kind is
// ignored without a report.
void DeviceContext::UpdateSubresource(ID3D11Resource* dstResource, UINT dstSubresource,
                                      const D3D11_BOX* dstBox, const void* srcData,
                                      UINT srcRowPitch, UINT) {
  if (srcData == nullptr) {
    report("UpdateSubresource: no source data; the call is ignored");
    return;
  }
  if (Buffer* buffer = asBuffer(dstResource)) {
    // A buffer has just one subresource, so any other index is refused here; for textures the
    // index is passed on to Texture2D::update.
    if (buffer->desc().Usage != D3D11_USAGE_DEFAULT || dstSubresource != 0) {
      report("UpdateSubresource: only subresource 0 of a default-usage buffer can be updated");
      return;
    }
    buffer->update(dstBox, srcData);
  } else if (Texture2D* texture = asTexture2D(dstResource)) {
    if (texture->desc().Usage != D3D11_USAGE_DEFAULT) {
      report("UpdateSubresource: only a default-usage texture can be updated");
      return;
    }
    texture->update(dstSubresource, dstBox, srcData, srcRowPitch);
  }
}

// Copying a resource onto itself returns early, which also keeps memcpy from being given
// overlapping ranges.
void DeviceContext::CopyResource(ID3D11Resource* dstResource, ID3D11Resource* srcResource) {
  if (dstResource == nullptr || srcResource == nullptr || dstResource == srcResource) return;
  Buffer* dstBuffer = asBuffer(dstResource);
  Buffer* srcBuffer = asBuffer(srcResource);
  if (dstBuffer != nullptr && srcBuffer != nullptr) {
    // Equal sizes are what keep the memcpy below within the destination, as its length is taken
    // from the source.
    if (dstBuffer->size() != srcBuffer->size() ||
        dstBuffer->desc().Usage == D3D11_USAGE_IMMUTABLE) {
      report("CopyResource: buffers differ in size or the destination is immutable");
      return;
    }
    std::memcpy(dstBuffer->data(), srcBuffer->data(), srcBuffer->size());
    return;
  }
  Texture2D* dst = asTexture2D(dstResource);
  Texture2D* src = asTexture2D(srcResource);
  // Mixed pairs end up here as well: with a buffer and a texture, one of the two texture pointers
  // is null.
  if (dst == nullptr || src == nullptr) {
    report("CopyResource: the resources are not of the same kind");
    return;
  }
  const D3D11_TEXTURE2D_DESC& d = dst->desc();
  const D3D11_TEXTURE2D_DESC& s = src->desc();
  // The copy length is the source image's byte size, so everything that determines that size has
  // to match before the copy.
  if (d.Width != s.Width || d.Height != s.Height || d.MipLevels != s.MipLevels ||
      d.Format != s.Format || d.Usage == D3D11_USAGE_IMMUTABLE) {
    report("CopyResource: textures differ in size, mip levels or format, or the destination is "
           "immutable");
    return;
  }
  // Both images lay out their levels the same way, so one copy moves every level.
  std::memcpy(dst->image().data(0), src->image().data(0), src->image().byteSize());
}

void DeviceContext::GenerateMips(ID3D11ShaderResourceView* shaderResourceView) {
  ShaderResourceView* view = asShaderResourceView(shaderResourceView);
  if (view == nullptr) return;
  Texture2D* texture = view->texture();
  if (!(texture->desc().MiscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS)) {
    report("GenerateMips: the texture was created without D3D11_RESOURCE_MISC_GENERATE_MIPS");
    return;
  }
  // The view, not the texture, sets the range of levels handed on, so a view of part of the chain
  // leaves the levels outside it alone.
  gpu::generateMips(texture->image(), view->firstMip(), view->mipCount());
}

}  // namespace d3d11
