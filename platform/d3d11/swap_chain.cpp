/*
 * Presents a single device texture in an SDL window behind the DXGI swap-chain interface. validate
 * screens the description, create settles the size and makes the texture, and the constructor
 * takes over a private reference to it. The program draws into the texture it gets from GetBuffer,
 * and Present copies those pixels into the window's surface between beginSurfaceFrame and
 * endSurfaceFrame. The stored description is what GetDesc returns, with the settled size and the
 * current windowed state.
 */
#include "swap_chain.h"

#include <SDL.h>

#include <algorithm>

#include "device.h"
#include "diagnostics.h"
#include "format_mapping.h"
#include "gpu/core/row_copy.h"
#include "texture2d.h"
#include "win32/sdl_bridge.h"

namespace d3d11 {

namespace {

// Shader input and render-target output become bind flags in create. The other two are accepted
// and stay in the stored description, but do not affect the texture.
constexpr UINT kAcceptedUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT |
                                DXGI_USAGE_BACK_BUFFER | DXGI_USAGE_DISCARD_ON_PRESENT;
constexpr UINT kMaxBuffers = 16;

// The byte order of an 8-bit four-channel surface (its formats name 32-bit
// words, little-endian here), or neither.
enum class ByteOrder { Other, BGRX, RGBX };
ByteOrder byteOrderOf(uint32_t sdlFormat) {
  // A word 0xAARRGGBB lies in memory as B, G, R, A when the lowest byte comes first. RGB888 also
  // takes four bytes in SDL, with the top one unused, hence the X in the names.
  if (sdlFormat == SDL_PIXELFORMAT_ARGB8888 || sdlFormat == SDL_PIXELFORMAT_RGB888) return ByteOrder::BGRX;
  if (sdlFormat == SDL_PIXELFORMAT_ABGR8888 || sdlFormat == SDL_PIXELFORMAT_BGR888) return ByteOrder::RGBX;
  return ByteOrder::Other;
}

// The back buffer into the window's surface, from the top-left corner, clipped
// to the smaller of the two: a row copy when the byte orders match, a red-blue
// swap when they differ (both in bands on the worker pool), else SDL's
// converter.  The display reads the surface at once: cached stores.
bool writeIntoSurface(const gpu::Image& image, const win32::SurfaceFrame& frame) {
  const int width = std::min(image.width(0), frame.width), height = std::min(image.height(0), frame.height);
  // Nothing to copy counts as success, so an empty surface does not make Present report a failed
  // write.
  if (width <= 0 || height <= 0) return true;
  // Any format other than BGRA8Unorm is read as red first, so a format given kUseDisplay has to
  // have one of these two byte orders.
  const ByteOrder from = image.format() == gpu::TexelFormat::BGRA8Unorm ? ByteOrder::BGRX : ByteOrder::RGBX;
  const ByteOrder to = byteOrderOf(frame.sdlFormat);
  const uint8_t* pixels = image.data(0);
  const size_t pitch = image.rowPitch(0);
  if (to == from) {
    // The row length is that of the clipped width, not the pitch: an 800-pixel image in a
    // 640-pixel surface copies 640 * 4 = 2560 bytes a row, while each side advances by its own
    // pitch.
    gpu::copyRows(frame.pixels, frame.pitch, pixels, pitch, size_t(width) * 4, size_t(height), gpu::Stores::Cached);
  } else if (to != ByteOrder::Other) {
    gpu::copyRowsSwappingRedBlue(frame.pixels, frame.pitch, pixels, pitch, size_t(width), size_t(height),
                                 gpu::Stores::Cached);
  } else {
    // The *32 names describe byte order in memory, matching ByteOrder, whereas names such as
    // ARGB8888 describe the 32-bit word.
    const Uint32 source = from == ByteOrder::BGRX ? SDL_PIXELFORMAT_BGRA32 : SDL_PIXELFORMAT_RGBA32;
    return SDL_ConvertPixels(width, height, source, pixels, int(pitch), frame.sdlFormat, frame.pixels,
                             int(frame.pitch)) == 0;
  }
  return true;
}

}  // namespace

// Checks the description without creating anything; a zero width or height passes, since create
// replaces it. Upper size limits are left to Texture2D::create.
HRESULT SwapChain::validate(const DXGI_SWAP_CHAIN_DESC& desc) {
  if (!(formatUses(desc.BufferDesc.Format) & kUseDisplay)) {
    report("CreateSwapChain: back-buffer format %s is unsupported", formatName(desc.BufferDesc.Format));
    return E_INVALIDARG;
  }
  if (desc.SampleDesc.Count != 1 || desc.SampleDesc.Quality != 0) {
    report("CreateSwapChain: sample count %u quality %u is unsupported (no multisampling)",
           desc.SampleDesc.Count, desc.SampleDesc.Quality);
    return E_INVALIDARG;
  }
  // Masks out the accepted bits, so both the test and the message concern only the offending ones.
  if ((desc.BufferUsage & ~kAcceptedUsage) != 0) {
    report("CreateSwapChain: buffer usage 0x%x is unsupported", desc.BufferUsage & ~kAcceptedUsage);
    return E_INVALIDARG;
  }
  if (desc.BufferCount < 1 || desc.BufferCount > kMaxBuffers) {
    report("CreateSwapChain: %u buffers (1 to %u)", desc.BufferCount, kMaxBuffers);
    return E_INVALIDARG;
  }
  if (desc.SwapEffect != DXGI_SWAP_EFFECT_DISCARD && desc.SwapEffect != DXGI_SWAP_EFFECT_SEQUENTIAL) {
    report("CreateSwapChain: unknown swap effect %d", int(desc.SwapEffect));
    return E_INVALIDARG;
  }
  if (desc.Flags & ~UINT(DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH)) {
    report("CreateSwapChain: swap-chain flags 0x%x are unsupported", desc.Flags);
    return E_INVALIDARG;
  }
  // create relies on this check when it asks SDL for the size of the same window.
  if (win32::sdlWindowFromHwnd(desc.OutputWindow) == nullptr) {
    report("CreateSwapChain: the output window is not a window");
    return DXGI_ERROR_INVALID_CALL;
  }
  return S_OK;
}

// out must not be null, as it is cleared before anything else; it stays null on every failure.
HRESULT SwapChain::create(Device* device, const DXGI_SWAP_CHAIN_DESC& desc, IDXGISwapChain** out) {
  *out = nullptr;
  HRESULT valid = validate(desc);
  if (FAILED(valid)) return valid;

  DXGI_SWAP_CHAIN_DESC stored = desc;
  // Each zero dimension is filled in separately: width 0 and height 720 on a 1024 x 768 window
  // give 1024 x 720. The fallback to 1 matters because Texture2D::create refuses a size of 0.
  if (stored.BufferDesc.Width == 0 || stored.BufferDesc.Height == 0) {
    int width = 0, height = 0;
    SDL_GetWindowSize(win32::sdlWindowFromHwnd(desc.OutputWindow), &width, &height);
    if (stored.BufferDesc.Width == 0) stored.BufferDesc.Width = UINT(width > 0 ? width : 1);
    if (stored.BufferDesc.Height == 0) stored.BufferDesc.Height = UINT(height > 0 ? height : 1);
  }

  D3D11_TEXTURE2D_DESC bufferDesc = {};
  bufferDesc.Width = stored.BufferDesc.Width;
  bufferDesc.Height = stored.BufferDesc.Height;
  bufferDesc.MipLevels = 1;
  bufferDesc.ArraySize = 1;
  bufferDesc.Format = stored.BufferDesc.Format;
  bufferDesc.SampleDesc = stored.SampleDesc;
  bufferDesc.Usage = D3D11_USAGE_DEFAULT;
  if (stored.BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT) bufferDesc.BindFlags |= D3D11_BIND_RENDER_TARGET;
  if (stored.BufferUsage & DXGI_USAGE_SHADER_INPUT) bufferDesc.BindFlags |= D3D11_BIND_SHADER_RESOURCE;
  Texture2D* backBuffer = nullptr;
  HRESULT made = Texture2D::create(device, &bufferDesc, nullptr, &backBuffer);
  if (FAILED(made)) return made;
  // The swap chain owns its buffer; the program's references come from GetBuffer.
  backBuffer->addPrivateRef();
  // The private reference is taken first, so the texture is held by at least one reference
  // throughout the exchange.
  backBuffer->Release();
  *out = new SwapChain(device, stored, backBuffer);
  return S_OK;
}

// Takes over the private reference that create added to backBuffer, but adds its own to the
// device.
SwapChain::SwapChain(Device* device, const DXGI_SWAP_CHAIN_DESC& desc, Texture2D* backBuffer)
    : device_(device), desc_(desc), backBuffer_(backBuffer), fullscreen_(!desc.Windowed) {
  device_->AddRef();
}

// The buffer is let go before the device, so the device is still held while its texture may be
// destroyed.
SwapChain::~SwapChain() {
  backBuffer_->releasePrivateRef();
  device_->Release();
}

HRESULT SwapChain::QueryInterface(REFIID riid, void** object) {
  const bool known = riid == IID_IUnknown || riid == IID_IDXGIObject ||
                     riid == IID_IDXGIDeviceSubObject || riid == IID_IDXGISwapChain;
  return platform::answerInterface(static_cast<IDXGISwapChain*>(this), known, object);
}

HRESULT SwapChain::GetParent(REFIID riid, void** parent) { return device_->QueryInterface(riid, parent); }

HRESULT SwapChain::GetDevice(REFIID riid, void** device) { return device_->QueryInterface(riid, device); }

// The sync interval is checked for range and has no other effect.
HRESULT SwapChain::Present(UINT syncInterval, UINT flags) {
  if (syncInterval > 4) {
    report("Present: sync interval %u (0 to 4)", syncInterval);
    return DXGI_ERROR_INVALID_CALL;
  }
  // A test present returns before the window is touched and is not counted.
  if (flags & DXGI_PRESENT_TEST) return S_OK;
  win32::SurfaceFrame frame;
  bool shown = win32::beginSurfaceFrame(desc_.OutputWindow, &frame);
  if (shown) {
    const bool written = writeIntoSurface(backBuffer_->image(), frame);
    // endSurfaceFrame stands first in the expression so that it runs even when writing failed.
    // With the operands swapped, && would skip it and leave the begun frame open.
    shown = win32::endSurfaceFrame(desc_.OutputWindow) && written;
  }
  // Counts presents that could not be shown as well. DXGI_STATUS_OCCLUDED is a success code, so a
  // caller testing only FAILED does not notice them.
  ++presentCount_;
  return shown ? S_OK : DXGI_STATUS_OCCLUDED;
}

HRESULT SwapChain::GetBuffer(UINT buffer, REFIID riid, void** surface) {
  if (surface == nullptr) return E_INVALIDARG;
  *surface = nullptr;
  if (buffer != 0) {
    report("GetBuffer: buffer %u; only buffer 0, the back buffer, is accessible", buffer);
    return DXGI_ERROR_INVALID_CALL;
  }
  // The texture's own QueryInterface decides which interfaces are available and gives the caller a
  // reference to release.
  return backBuffer_->QueryInterface(riid, surface);
}

HRESULT SwapChain::SetFullscreenState(BOOL fullscreen, IDXGIOutput*) {
  // Reduces any non-zero BOOL to TRUE, so Windowed below is its exact opposite and GetDesc agrees
  // with GetFullscreenState.
  fullscreen_ = fullscreen ? TRUE : FALSE;
  desc_.Windowed = !fullscreen_;
  return S_OK;
}

HRESULT SwapChain::GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) {
  if (fullscreen != nullptr) *fullscreen = fullscreen_;
  if (target != nullptr) *target = nullptr;  // no output objects
  return S_OK;
}

HRESULT SwapChain::GetDesc(DXGI_SWAP_CHAIN_DESC* desc) {
  if (desc == nullptr) return E_INVALIDARG;
  *desc = desc_;
  return S_OK;
}

HRESULT SwapChain::GetLastPresentCount(UINT* lastPresentCount) {
  if (lastPresentCount == nullptr) return E_INVALIDARG;
  *lastPresentCount = presentCount_;
  return S_OK;
}

}  // namespace d3d11
