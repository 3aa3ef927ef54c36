// IDXGISwapChain: one back buffer (an ID3D11Texture2D of the device) shown in
// a window of the Win32 stand-in by Present.
//
// Deviations, stated here once: every swap effect keeps a single back buffer
// (buffer 0; DISCARD makes the other buffers inaccessible anyway) and Present
// copies it to the window, so the buffer keeps its contents across a present.
// Present never waits: there is no vertical blank to wait for.  Full-screen
// state is recorded and reported but changes no display mode; the window shows
// the same pixels either way, and nothing needs undoing before release.
// Internal to platform/d3d11.
#pragma once

#include <d3d11.h>
#include <dxgi.h>

#include <cstdint>

#include "common/ref_counted.h"

namespace d3d11 {

class Device;
class Texture2D;

class SwapChain final : public platform::RefCounted<IDXGISwapChain> {
 public:
  static HRESULT validate(const DXGI_SWAP_CHAIN_DESC& desc);
  static HRESULT create(Device* device, const DXGI_SWAP_CHAIN_DESC& desc, IDXGISwapChain** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  // There is no factory object: the parent is the device.
  HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override;
  HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** device) override;
  HRESULT STDMETHODCALLTYPE Present(UINT syncInterval, UINT flags) override;
  HRESULT STDMETHODCALLTYPE GetBuffer(UINT buffer, REFIID riid, void** surface) override;
  HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) override;
  HRESULT STDMETHODCALLTYPE GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) override;
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override;
  HRESULT STDMETHODCALLTYPE GetLastPresentCount(UINT* lastPresentCount) override;

 private:
  SwapChain(Device* device, const DXGI_SWAP_CHAIN_DESC& desc, Texture2D* backBuffer);
  ~SwapChain() override;

  Device* device_;
  DXGI_SWAP_CHAIN_DESC desc_;
  Texture2D* backBuffer_;          // a layer reference
  UINT presentCount_ = 0;
  BOOL fullscreen_;
};

}  // namespace d3d11
