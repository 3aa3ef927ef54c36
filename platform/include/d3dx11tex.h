// D3DX 11 texture loading: image files into Direct3D 11 textures.
// Declarations only; implemented in platform/d3dx.
//
// What the loader reads, decided from the file's own signature (TGA, which has
// none, from a ".tga" name):
//   PNG, JPEG, BMP, TGA   decoded to DXGI_FORMAT_R8G8B8A8_UNORM with a full mip
//                         chain (every level box-filtered from the one above),
//                         as the library does by default.
//   DDS                   uncompressed only, with the mip levels the file holds:
//                         32-bit RGBA -> R8G8B8A8_UNORM; other 24/32-bit
//                         byte-aligned RGB(A) layouts (BGRA, BGRX, ...) are
//                         reordered into R8G8B8A8_UNORM (missing alpha = 255);
//                         8-bit alpha -> A8_UNORM; 8-bit luminance and 16-bit
//                         luminance + alpha -> R8G8B8A8_UNORM (L, L, L, A); a
//                         "DX10" header with R8G8B8A8_UNORM, B8G8R8A8_UNORM
//                         (reordered), A8_UNORM or R8_UNORM. Block-compressed,
//                         cube, volume and array files are refused.
// Images are at most 16384 texels on a side and 64 Mi texels in all.
//
// Results: S_OK; E_INVALIDARG for a null device, path or output; E_NOTIMPL for
// load information or a thread pump (only their absence is supported);
// D3D11_ERROR_FILE_NOT_FOUND when the file cannot be opened; E_FAIL for a file
// that is truncated, corrupt or of an unsupported kind (with one line on
// standard error naming the file and the reason); otherwise the device's own
// failure. On failure the output is null and nothing is left allocated. When
// result is not null it receives the same value as the return.
#pragma once

#include "d3d11.h"

// Load options and the asynchronous loader: not offered (see above).
struct D3DX11_IMAGE_LOAD_INFO;
struct ID3DX11ThreadPump;

// A texture with shader-resource binding, D3D11_USAGE_DEFAULT. The object is an
// ID3D11Texture2D (ID3D11Texture2D derives from ID3D11Resource without offset).
extern "C" HRESULT WINAPI D3DX11CreateTextureFromFileW(ID3D11Device* device, LPCWSTR srcFile,
                                                       D3DX11_IMAGE_LOAD_INFO* loadInfo,
                                                       ID3DX11ThreadPump* pump, ID3D11Resource** texture,
                                                       HRESULT* result);

// As D3DX11CreateTextureFromFileW, then a view of the whole texture; the view
// holds the only reference to the texture.
extern "C" HRESULT WINAPI D3DX11CreateShaderResourceViewFromFileW(ID3D11Device* device, LPCWSTR srcFile,
                                                                  D3DX11_IMAGE_LOAD_INFO* loadInfo,
                                                                  ID3DX11ThreadPump* pump,
                                                                  ID3D11ShaderResourceView** view,
                                                                  HRESULT* result);
