// D3DX11CreateTextureFromFileW and D3DX11CreateShaderResourceViewFromFileW:
// read the file, decode it (image_decoder.h), and create the texture through
// the device's public interface with one initial-data entry per mip level.
#include <d3dx11tex.h>

#include <string>
#include <vector>

#include "common/reporter.h"
#include "file_reader.h"
#include "image_decoder.h"

namespace d3dx {
namespace {

// Logs the failure and hands hr back, so a caller can report and return in one statement. An empty
// path is printed as "(no path)".
HRESULT report(const char* api, const std::string& path, const std::string& what, HRESULT hr) {
  platform::report(api, "%s: %s", path.empty() ? "(no path)" : path.c_str(), what.c_str());
  return hr;
}

// path receives the UTF-8 form of srcFile, for later diagnostics.
HRESULT loadTexture(const char* api, ID3D11Device* device, LPCWSTR srcFile, D3DX11_IMAGE_LOAD_INFO* loadInfo,
                    ID3DX11ThreadPump* pump, ID3D11Texture2D** texture, std::string& path) {
  // Converted before the other checks so their reports can name the file. A null srcFile skips
  // this and leaves path empty; the next check refuses it.
  if (srcFile && !utf16ToUtf8(srcFile, path)) return report(api, "", "path is not valid UTF-16", E_INVALIDARG);
  if (!device || !srcFile) return report(api, path, "device and path are required", E_INVALIDARG);
  // Options that cannot be honoured are refused rather than silently ignored.
  if (loadInfo) return report(api, path, "load information is not supported (pass null)", E_NOTIMPL);
  if (pump) return report(api, path, "thread pumps are not supported (pass null)", E_NOTIMPL);

  std::vector<uint8_t> bytes;
  std::string error;
  HRESULT hr = readWholeFile(path, bytes, error);
  if (FAILED(hr)) return report(api, path, error, hr);

  DecodedImage image;
  DecodeOutcome outcome = decodeImageFile(bytes.data(), bytes.size(), path, image);
  if (!outcome.ok) return report(api, path, outcome.error, E_FAIL);
  // Assigning a fresh vector gives the storage back; clear() would keep the capacity allocated.
  bytes = std::vector<uint8_t>();  // the file image is no longer needed while the texture is made

  D3D11_TEXTURE2D_DESC desc = {};
  // Reads levels[0] unchecked, so a successful decode has to supply at least one level.
  desc.Width = image.levels[0].width;
  desc.Height = image.levels[0].height;
  // CreateTexture2D reads MipLevels times ArraySize entries, so this count must match the length
  // of initialData.
  desc.MipLevels = static_cast<UINT>(image.levels.size());
  desc.ArraySize = 1;
  desc.Format = image.format;
  desc.SampleDesc.Count = 1;
  desc.SampleDesc.Quality = 0;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  std::vector<D3D11_SUBRESOURCE_DATA> initialData(image.levels.size());
  for (size_t i = 0; i < image.levels.size(); ++i) {
    // Points into image, which must therefore stay alive and unchanged until CreateTexture2D
    // returns.
    initialData[i].pSysMem = image.levels[i].texels.data();
    // Bytes from one row to the next, without padding: a level 256 texels wide at 4 bytes per
    // texel gives 1024.
    initialData[i].SysMemPitch = image.levels[i].width * image.bytesPerTexel;
    initialData[i].SysMemSlicePitch = 0;
  }
  hr = device->CreateTexture2D(&desc, initialData.data(), texture);
  // A success code with a null texture also counts as failure and becomes E_FAIL, so S_OK from
  // here guarantees a usable pointer.
  if (FAILED(hr) || !*texture) {
    *texture = nullptr;
    return report(api, path, "the device refused the texture", FAILED(hr) ? hr : E_FAIL);
  }
  return S_OK;
}

}  // namespace
}  // namespace d3dx

extern "C" HRESULT WINAPI D3DX11CreateTextureFromFileW(ID3D11Device* device, LPCWSTR srcFile,
                                                       D3DX11_IMAGE_LOAD_INFO* loadInfo, ID3DX11ThreadPump* pump,
                                                       ID3D11Resource** texture, HRESULT* result) {
  const char* api = "D3DX11CreateTextureFromFileW";
  HRESULT hr;
  if (!texture) {
    hr = d3dx::report(api, "", "no output pointer", E_INVALIDARG);
  } else {
    *texture = nullptr;
    // A local of the derived type is needed because ID3D11Texture2D** does not convert to
    // ID3D11Resource**. It stays null on failure, and so does the caller's pointer.
    ID3D11Texture2D* created = nullptr;
    std::string path;
    hr = d3dx::loadTexture(api, device, srcFile, loadInfo, pump, &created, path);
    *texture = created;
  }
  // The optional result gets the same code as the return value, on failure paths too.
  if (result) *result = hr;
  return hr;
}

extern "C" HRESULT WINAPI D3DX11CreateShaderResourceViewFromFileW(ID3D11Device* device, LPCWSTR srcFile,
                                                                  D3DX11_IMAGE_LOAD_INFO* loadInfo,
                                                                  ID3DX11ThreadPump* pump,
                                                                  ID3D11ShaderResourceView** view, HRESULT* result) {
  const char* api = "D3DX11CreateShaderResourceViewFromFileW";
  HRESULT hr;
  if (!view) {
    hr = d3dx::report(api, "", "no output pointer", E_INVALIDARG);
  } else {
    *view = nullptr;
    ID3D11Texture2D* texture = nullptr;
    std::string path;
    hr = d3dx::loadTexture(api, device, srcFile, loadInfo, pump, &texture, path);
    if (SUCCEEDED(hr)) {
      // A null description makes a view of the whole texture, all mip levels, in the texture's own
      // format.
      hr = device->CreateShaderResourceView(texture, nullptr, view);
      if (FAILED(hr) || !*view) {
        *view = nullptr;
        hr = d3dx::report(api, path, "the device refused the view", FAILED(hr) ? hr : E_FAIL);
      }
      // Runs whether or not the view was made; after a refusal it gives up the reference
      // loadTexture obtained, which would otherwise leak.
      texture->Release();  // the view holds its own reference
    }
  }
  if (result) *result = hr;
  return hr;
}
