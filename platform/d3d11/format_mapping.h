// DXGI_FORMAT <-> gpu::TexelFormat: the one table of which formats the layer
// stores and what each may be used for.  Internal to platform/d3d11.
#pragma once

#include <d3d11.h>

#include <cstdint>

#include "gpu/core/format.h"

namespace d3d11 {

enum FormatUse : uint32_t {
  kUseTexture = 1u << 0,       // sampled texture (shader-resource view)
  kUseRenderTarget = 1u << 1,  // render-target view
  kUseDepthStencil = 1u << 2,  // depth-stencil view
  kUseVertex = 1u << 3,        // input-layout element
  kUseDisplay = 1u << 4,       // swap-chain buffer
};

// The texel format a DXGI format is stored as, or Unknown when the layer does
// not support it.
gpu::TexelFormat texelFormatOf(DXGI_FORMAT format);
// The FormatUse bits allowed for a DXGI format (0 when unsupported).
uint32_t formatUses(DXGI_FORMAT format);
// The DXGI format of a texel format (DXGI_FORMAT_UNKNOWN for none).
DXGI_FORMAT dxgiFormatOf(gpu::TexelFormat format);
// A printable name, for messages ("DXGI_FORMAT_R8G8B8A8_UNORM", or the number).
const char* formatName(DXGI_FORMAT format);

}  // namespace d3d11
