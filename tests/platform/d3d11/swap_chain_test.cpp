// The swap chain of a Win32 stand-in window: creation as the program asks for
// it, the back buffer, presenting into the window.
#include <SDL.h>
#include <windows.h>

#include "d3d11_fixture.h"
#include "win32/sdl_bridge.h"

namespace {

// Shows a 64 x 48 window, creates a device and swap chain on it in one call, and checks what
// arrives in the window. SetUp registers this default procedure and makes the window, programDesc
// describes a chain for it, and create stores the results in the fixture. Pixels travel from a
// cleared back buffer through Present to the window's SDL surface, where windowPixel reads them.
// The tests release the chain and device themselves, while TearDown removes only the window and
// its class.
LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// Holds the window for the whole test. TearDown does not touch swapChain and device, so a test
// that creates them must release them.
class SwapChains : public testing::Test {
 public:
  void SetUp() override {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"SwapChainTestClass";
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    // A popup window has no frame, so its client area is the full 64 x 48;
    // ZeroSizeTakesTheWindowsClientSize relies on that.
    window = CreateWindowExW(0, L"SwapChainTestClass", L"Test", WS_POPUP, 0, 0, 64, 48, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr) << "no SDL video driver";
    ShowWindow(window, SW_SHOW);
  }
  void TearDown() override {
    // The window goes first, since a class cannot be unregistered while a window of it exists.
    // Unregistering lets the next test's SetUp register the same name again.
    if (window != nullptr) DestroyWindow(window);
    UnregisterClassW(L"SwapChainTestClass", GetModuleHandleW(nullptr));
  }

  // The description the program passes.
  DXGI_SWAP_CHAIN_DESC programDesc(UINT width, UINT height) const {
    // Reads the window member, so it is of use only after SetUp. Tests that need another
    // description change single fields of the returned copy.
    DXGI_SWAP_CHAIN_DESC desc = {};
    desc.BufferDesc.Width = width;
    desc.BufferDesc.Height = height;
    desc.BufferDesc.RefreshRate = {60, 1};
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.OutputWindow = window;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    return desc;
  }

  // Fills both members on success. No context is requested here; tests that draw fetch it with
  // GetImmediateContext and release it.
  HRESULT create(const DXGI_SWAP_CHAIN_DESC& desc) {
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    return D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                         D3D11_CREATE_DEVICE_SINGLETHREADED, &level, 1,
                                         D3D11_SDK_VERSION, &desc, &swapChain, &device, nullptr,
                                         nullptr);
  }

  // Returns 0xRRGGBB whatever the channel order of the window surface, because SDL_GetRGB decodes
  // it. Expects 32-bit pixels and a position inside the window; neither is checked.
  uint32_t windowPixel(int x, int y) {
    SDL_Surface* surface = SDL_GetWindowSurface(win32::sdlWindowFromHwnd(window));
    SDL_LockSurface(surface);
    // Rows are pitch bytes apart, which may be more than the width times four, so the row is found
    // in bytes before x is counted in pixels.
    const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
    Uint8 r, g, b;
    SDL_GetRGB(reinterpret_cast<const uint32_t*>(row)[x], surface->format, &r, &g, &b);
    SDL_UnlockSurface(surface);
    return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
  }

  HWND window = nullptr;
  IDXGISwapChain* swapChain = nullptr;
  ID3D11Device* device = nullptr;
};

TEST_F(SwapChains, TheProgramsChainPresentsItsBackBuffer) {
  ASSERT_EQ(create(programDesc(64, 48)), S_OK);
  ID3D11Texture2D* backBuffer = nullptr;
  ASSERT_EQ(swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer)),
            S_OK);
  D3D11_TEXTURE2D_DESC desc;
  backBuffer->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 64u);
  EXPECT_EQ(desc.Height, 48u);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_TRUE(desc.BindFlags & D3D11_BIND_RENDER_TARGET);
  // With the discard swap effect only buffer 0 can be reached, although the description asks for
  // two.
  void* other = reinterpret_cast<void*>(uintptr_t(1));
  EXPECT_EQ(swapChain->GetBuffer(1, IID_ID3D11Texture2D, &other), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(other, nullptr);

  ID3D11DeviceContext* context = nullptr;
  device->GetImmediateContext(&context);
  ID3D11RenderTargetView* view = nullptr;
  ASSERT_EQ(device->CreateRenderTargetView(backBuffer, nullptr, &view), S_OK);
  const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  context->ClearRenderTargetView(view, colour);
  EXPECT_EQ(swapChain->Present(0, 0), S_OK);
  // 0.5 x 255 is 127.5, stored as 128 or 0x80, which makes the colour 0xFF8000. Two opposite
  // corners show that the copy spans the window.
  EXPECT_EQ(windowPixel(0, 0), 0xFF8000u);
  EXPECT_EQ(windowPixel(63, 47), 0xFF8000u);
  UINT presents = 0;
  swapChain->GetLastPresentCount(&presents);
  EXPECT_EQ(presents, 1u);

  // The program's release order: the last release of the device destroys it.
  view->Release();
  backBuffer->Release();
  swapChain->Release();
  context->Release();
  // Release returns the references left, so zero shows that neither the view, the texture, the
  // chain nor the context still holds the device.
  EXPECT_EQ(device->Release(), 0u);
}

TEST_F(SwapChains, BgraBackBufferPresentsRedAsRed) {
  DXGI_SWAP_CHAIN_DESC desc = programDesc(64, 48);
  desc.BufferDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  ASSERT_EQ(create(desc), S_OK);
  ID3D11Texture2D* backBuffer = nullptr;
  ASSERT_EQ(swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer)),
            S_OK);
  ID3D11DeviceContext* context = nullptr;
  device->GetImmediateContext(&context);
  ID3D11RenderTargetView* view = nullptr;
  ASSERT_EQ(device->CreateRenderTargetView(backBuffer, nullptr, &view), S_OK);
  const float colour[4] = {1.0f, 0.0f, 0.25f, 1.0f};
  context->ClearRenderTargetView(view, colour);
  EXPECT_EQ(swapChain->Present(0, 0), S_OK);
  // Red is 0xFF and blue 0.25 x 255 = 63.75, rounded to 0x40. Exchanged channels would read
  // 0x4000FF.
  EXPECT_EQ(windowPixel(10, 10), 0xFF0040u);
  view->Release();
  backBuffer->Release();
  context->Release();
  swapChain->Release();
  EXPECT_EQ(device->Release(), 0u);
}

TEST_F(SwapChains, ZeroSizeTakesTheWindowsClientSize) {
  ASSERT_EQ(create(programDesc(0, 0)), S_OK);
  DXGI_SWAP_CHAIN_DESC desc;
  ASSERT_EQ(swapChain->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.BufferDesc.Width, 64u);
  EXPECT_EQ(desc.BufferDesc.Height, 48u);
  ID3D11Device* parent = nullptr;
  ASSERT_EQ(swapChain->GetDevice(IID_ID3D11Device, reinterpret_cast<void**>(&parent)), S_OK);
  EXPECT_EQ(parent, device);
  // GetDevice added a reference; without this release the final count below would be 1.
  parent->Release();
  swapChain->Release();
  EXPECT_EQ(device->Release(), 0u);
}

TEST_F(SwapChains, FullscreenIsAcceptedAndReported) {
  DXGI_SWAP_CHAIN_DESC desc = programDesc(64, 48);
  desc.Windowed = FALSE;
  ASSERT_EQ(create(desc), S_OK);
  BOOL fullscreen = FALSE;
  swapChain->GetFullscreenState(&fullscreen, nullptr);
  EXPECT_TRUE(fullscreen);
  // DXGI wants a chain back in windowed mode before its last release.
  EXPECT_EQ(swapChain->SetFullscreenState(FALSE, nullptr), S_OK);
  swapChain->GetFullscreenState(&fullscreen, nullptr);
  EXPECT_FALSE(fullscreen);
  swapChain->Release();
  EXPECT_EQ(device->Release(), 0u);
}

// Each description differs from the accepted one in a single field, so a failure can be traced to
// that field.
TEST_F(SwapChains, BadDescriptionsCreateNothing) {
  DXGI_SWAP_CHAIN_DESC noWindow = programDesc(64, 48);
  noWindow.OutputWindow = nullptr;
  DXGI_SWAP_CHAIN_DESC floatBuffer = programDesc(64, 48);
  floatBuffer.BufferDesc.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
  DXGI_SWAP_CHAIN_DESC multisampled = programDesc(64, 48);
  multisampled.SampleDesc.Count = 4;
  for (const DXGI_SWAP_CHAIN_DESC* desc : {&noWindow, &floatBuffer, &multisampled}) {
    // Both markers are set anew for each description, since the previous failure left null. The
    // loop also ends with null in both members, so nothing remains to release.
    swapChain = reinterpret_cast<IDXGISwapChain*>(uintptr_t(1));
    device = reinterpret_cast<ID3D11Device*>(uintptr_t(1));
    EXPECT_TRUE(FAILED(create(*desc)));
    EXPECT_EQ(swapChain, nullptr);
    EXPECT_EQ(device, nullptr);
  }
}

}  // namespace
