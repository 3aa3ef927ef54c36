/*
 * Answers questions about formats by a linear search of one constant table. Lookups from the DXGI
 * side go through find and fall back to Unknown, 0 or a printed number when no row matches, while
 * dxgiFormatOf scans the same rows in the other direction. Supporting another format therefore
 * means adding one row, with no other change here.
 */
#include "format_mapping.h"

#include <cstdio>

namespace d3d11 {

namespace {

struct FormatEntry {
  DXGI_FORMAT dxgi;
  gpu::TexelFormat texel;
  uint32_t uses;
  const char* name;
};

constexpr uint32_t kColour = kUseTexture | kUseRenderTarget;

// The uses combine as bits: R8G8B8A8_UNORM gets 1 + 2 + 8 + 16 = 27, so it serves as texture,
// render target, vertex element and display buffer. Keep each texel format in one row only, since
// dxgiFormatOf returns the first match.
constexpr FormatEntry kFormats[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, gpu::TexelFormat::RGBA32Float, kColour | kUseVertex,
     "DXGI_FORMAT_R32G32B32A32_FLOAT"},
    {DXGI_FORMAT_R32G32_FLOAT, gpu::TexelFormat::RG32Float, kColour | kUseVertex,
     "DXGI_FORMAT_R32G32_FLOAT"},
    {DXGI_FORMAT_R32_FLOAT, gpu::TexelFormat::R32Float, kColour | kUseVertex,
     "DXGI_FORMAT_R32_FLOAT"},
    {DXGI_FORMAT_R8G8B8A8_UNORM, gpu::TexelFormat::RGBA8Unorm, kColour | kUseVertex | kUseDisplay,
     "DXGI_FORMAT_R8G8B8A8_UNORM"},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, gpu::TexelFormat::RGBA8UnormSrgb, kColour | kUseDisplay,
     "DXGI_FORMAT_R8G8B8A8_UNORM_SRGB"},
    {DXGI_FORMAT_B8G8R8A8_UNORM, gpu::TexelFormat::BGRA8Unorm, kColour | kUseDisplay,
     "DXGI_FORMAT_B8G8R8A8_UNORM"},
    {DXGI_FORMAT_R8_UNORM, gpu::TexelFormat::R8Unorm, kColour, "DXGI_FORMAT_R8_UNORM"},
    {DXGI_FORMAT_A8_UNORM, gpu::TexelFormat::A8Unorm, kColour, "DXGI_FORMAT_A8_UNORM"},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, gpu::TexelFormat::D24UnormS8Uint, kUseDepthStencil,
     "DXGI_FORMAT_D24_UNORM_S8_UINT"},
    {DXGI_FORMAT_D32_FLOAT, gpu::TexelFormat::D32Float, kUseDepthStencil, "DXGI_FORMAT_D32_FLOAT"},
};

const FormatEntry* find(DXGI_FORMAT format) {
  for (const FormatEntry& entry : kFormats)
    if (entry.dxgi == format) return &entry;
  return nullptr;
}

}  // namespace

gpu::TexelFormat texelFormatOf(DXGI_FORMAT format) {
  const FormatEntry* entry = find(format);
  return entry != nullptr ? entry->texel : gpu::TexelFormat::Unknown;
}

uint32_t formatUses(DXGI_FORMAT format) {
  const FormatEntry* entry = find(format);
  return entry != nullptr ? entry->uses : 0;
}

DXGI_FORMAT dxgiFormatOf(gpu::TexelFormat format) {
  for (const FormatEntry& entry : kFormats)
    if (entry.texel == format) return entry.dxgi;
  return DXGI_FORMAT_UNKNOWN;
}

const char* formatName(DXGI_FORMAT format) {
  const FormatEntry* entry = find(format);
  if (entry != nullptr) return entry->name;
  if (format == DXGI_FORMAT_UNKNOWN) return "DXGI_FORMAT_UNKNOWN";
  // Static storage lets the pointer outlive the call, but the next unlisted format named on this
  // thread overwrites the text.
  thread_local char number[32];
  std::snprintf(number, sizeof number, "DXGI_FORMAT %u", static_cast<unsigned>(format));
  return number;
}

}  // namespace d3d11
