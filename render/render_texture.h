// A Direct3D 11 2-D texture with the views the program uses it through: a GPU
// texture that passes render into and read from, or a texture loaded from an
// image file (shader-resource view only).
#pragma once

#include <cstdint>

#include <d3d11.h>

#include "foundation/byte_string.h"

class RenderTexture {
 public:
  RenderTexture() = default;
  RenderTexture(const RenderTexture&) = delete;
  RenderTexture& operator=(const RenderTexture&) = delete;

  // A texture bound as render target and shader resource (bind flags
  // extraBindFlags | 0x28), with mip generation when mipLevels is not 1.
  void create(int32_t width, int32_t height, DXGI_FORMAT format, const void* initialData, int32_t mipLevels,
              uint32_t extraBindFlags);
  // A texture loaded from an image file, relative to the working directory.
  void createFromFile(ByteString path);
  // A viewport covering the whole texture on the immediate context.
  void setViewport();
  // Binds the shader-resource view to the named variable of the current effect.
  void bindToVariable(const char* name);
  // Releases the views and the texture; safe on an empty texture and twice.
  void release();

  ID3D11Texture2D* texture = nullptr;
  ID3D11RenderTargetView* renderTargetView = nullptr;
  ID3D11ShaderResourceView* shaderResourceView = nullptr;
  D3D11_TEXTURE2D_DESC desc = {};
  int32_t width = 0;
  int32_t height = 0;
  int32_t mipLevels = 1;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  uint32_t extraBindFlags = 0;
};
