// AppWindow over the Win32 and Direct3D 11 stand-ins, on SDL's dummy video
// driver (its display is 1024 x 768).
#include <SDL.h>
#include <gtest/gtest.h>

#include "app/app_window.h"
#include "win32/sdl_bridge.h"

namespace {

// Covers the seven COM pointers but not the window handle. Tests that destroy a window pass the
// old handle to IsWindow instead, so nothing here requires destroy to clear that field.
void expectAllReferencesNull(const AppWindow& w) {
  EXPECT_EQ(w.device, nullptr);
  EXPECT_EQ(w.context, nullptr);
  EXPECT_EQ(w.swapChain, nullptr);
  EXPECT_EQ(w.backBuffer, nullptr);
  EXPECT_EQ(w.depthTexture, nullptr);
  EXPECT_EQ(w.depthView, nullptr);
  EXPECT_EQ(w.renderTargetView, nullptr);
}

TEST(AppWindowGlobal, StartsEmptyWithTheTickOfStaticInitialisation) {
  EXPECT_EQ(appWindow.window, nullptr);
  EXPECT_EQ(appWindow.width, 0);
  EXPECT_EQ(appWindow.framesPerSecond, 0);
  EXPECT_EQ(appWindow.framesInWindow, 0);
  expectAllReferencesNull(appWindow);
  // Unsigned subtraction yields the elapsed milliseconds even if the tick count wrapped in
  // between. The limit of 60000 leaves a minute for whatever ran earlier in the process.
  const uint32_t sinceStart = GetTickCount() - appWindow.windowStartTick;
  EXPECT_LT(sinceStart, 60000u) << "windowStartTick is the tick count when the globals were made";
}

TEST(AppWindowCreate, CreatesAVisibleWindowWithItsDeviceAndBindsTheBackBuffer) {
  AppWindow w;
  w.instance = GetModuleHandleW(nullptr);
  ASSERT_TRUE(w.create(320, 200, false));
  ASSERT_NE(w.window, nullptr);
  ASSERT_NE(w.device, nullptr);
  ASSERT_NE(w.context, nullptr);
  ASSERT_NE(w.swapChain, nullptr);
  ASSERT_NE(w.backBuffer, nullptr);
  ASSERT_NE(w.depthTexture, nullptr);
  ASSERT_NE(w.depthView, nullptr);
  ASSERT_NE(w.renderTargetView, nullptr);
  EXPECT_GT(w.displayMode.dmPelsWidth, 0u);

  SDL_Window* sdlWindow = win32::sdlWindowFromHwnd(w.window);
  EXPECT_TRUE(SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_SHOWN);
  int x, y, width, height;
  SDL_GetWindowPosition(sdlWindow, &x, &y);
  SDL_GetWindowSize(sdlWindow, &width, &height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);
  // On the 1024 x 768 dummy display this is (1024 - 320) / 2 = 352, and the next line is (768 -
  // 200) / 2 = 284.
  EXPECT_EQ(x, (int(w.displayMode.dmPelsWidth) - 320) / 2);
  EXPECT_EQ(y, (int(w.displayMode.dmPelsHeight) - 200) / 2);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE) << "the cursor is hidden over the window";

  ID3D11RenderTargetView* boundTarget = nullptr;
  ID3D11DepthStencilView* boundDepth = nullptr;
  // OMGetRenderTargets adds a reference to each view it returns. Without the two Release calls
  // below, the views would outlive destroy.
  w.context->OMGetRenderTargets(1, &boundTarget, &boundDepth);
  EXPECT_EQ(boundTarget, w.renderTargetView);
  EXPECT_EQ(boundDepth, w.depthView);
  if (boundTarget) boundTarget->Release();
  if (boundDepth) boundDepth->Release();
  // In and out value: it goes in as the capacity of the array and comes back as the number of
  // viewports bound.
  UINT viewports = 1;
  D3D11_VIEWPORT viewport = {};
  w.context->RSGetViewports(&viewports, &viewport);
  ASSERT_EQ(viewports, 1u);
  EXPECT_EQ(viewport.Width, 320.0f);
  EXPECT_EQ(viewport.Height, 200.0f);
  EXPECT_EQ(viewport.MinDepth, 0.0f);
  EXPECT_EQ(viewport.MaxDepth, 1.0f);

  DXGI_SWAP_CHAIN_DESC desc = {};
  ASSERT_EQ(w.swapChain->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.BufferDesc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(desc.BufferCount, 2u);
  EXPECT_TRUE(desc.Windowed);

  w.destroy();
  expectAllReferencesNull(w);
  // Asking the system about the old handle proves that the window itself is gone, whether or not
  // destroy reset the field.
  EXPECT_FALSE(IsWindow(w.window));
  // SDL keeps one cursor state for the whole process, so a cursor left hidden would carry over
  // into later tests.
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  // The class is gone with the window, so a second window can be made.
  AppWindow again;
  ASSERT_TRUE(again.create(64, 48, false));
  again.destroy();
}

TEST(AppWindowCreate, PresentShowsTheBackBufferAndCountsTheFrame) {
  AppWindow w;
  ASSERT_TRUE(w.create(64, 48, false));
  const FLOAT white[4] = {1, 1, 1, 1};
  w.bindBackBuffer();
  w.context->ClearRenderTargetView(w.renderTargetView, white);
  // Counting restarts here so that time spent in create cannot close the window between the two
  // presents. Both frames then land in one window, and framesPerSecond stays 0 because no window
  // has finished.
  w.windowStartTick = GetTickCount();
  w.framesInWindow = 0;
  w.present();
  w.present();
  EXPECT_EQ(w.framesInWindow, 2);
  EXPECT_EQ(w.framesPerSecond, 0);

  SDL_Surface* surface = SDL_GetWindowSurface(win32::sdlWindowFromHwnd(w.window));
  ASSERT_NE(surface, nullptr);
  Uint8 r, g, b;
  // Reads the eleventh pixel of the top row as a 32-bit value. SDL_GetRGB decodes it through the
  // surface's own format, so the check does not depend on the channel order.
  SDL_GetRGB(static_cast<const uint32_t*>(surface->pixels)[10], surface->format, &r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(b, 255);
  w.destroy();
}

TEST(AppWindowCreate, ADisplaySmallerThanTheWindowPlacesItAtZero) {
  AppWindow w;
  ASSERT_TRUE(w.create(1280, 720, false));  // the dummy display is 1024 x 768
  // The expected positions below are worked out from literal display sizes, so a different dummy
  // display must stop the test here.
  ASSERT_EQ(w.displayMode.dmPelsWidth, 1024u);
  int x, y;
  SDL_GetWindowPosition(win32::sdlWindowFromHwnd(w.window), &x, &y);
  // Centring alone would give (1024 - 1280) / 2 = -128, which is held at 0. The height still fits,
  // so y is centred at 24.
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, (768 - 720) / 2);
  w.destroy();
}

TEST(AppWindowCreate, FullscreenIsPlacedAtTheOriginWithANotWindowedSwapChain) {
  AppWindow w;
  ASSERT_TRUE(w.create(320, 200, true));
  int x, y;
  SDL_GetWindowPosition(win32::sdlWindowFromHwnd(w.window), &x, &y);
  // Centring would have put a 320 x 200 window at 352, 284, so the zeros show that fullscreen
  // skips it.
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  DXGI_SWAP_CHAIN_DESC desc = {};
  ASSERT_EQ(w.swapChain->GetDesc(&desc), S_OK);
  EXPECT_FALSE(desc.Windowed);
  w.destroy();
  expectAllReferencesNull(w);
}

// A zero-sized request: the window and the swap chain (which takes the window's
// size) exist, the depth texture of 0 x 0 cannot be made.  Device creation stops
// there; what it made is released by destroy, the rest stays null.
TEST(AppWindowCreate, FailureInsideDeviceCreationReleasesWhatExists) {
  AppWindow w;
  w.width = 0;
  w.height = 0;
  // Calling createWindow and createDevice directly, instead of create, leaves the half-built state
  // open to inspection before destroy runs.
  ASSERT_TRUE(w.createWindow(0, 0, false));
  EXPECT_FALSE(w.createDevice());
  EXPECT_NE(w.device, nullptr);
  EXPECT_NE(w.swapChain, nullptr);
  EXPECT_NE(w.renderTargetView, nullptr);
  EXPECT_EQ(w.depthTexture, nullptr);
  EXPECT_EQ(w.depthView, nullptr);

  // The extra reference keeps the device alive through destroy, and the local copy survives
  // destroy setting the member to null. The final Release returns the remaining count, so 0 means
  // this was the last reference.
  w.device->AddRef();
  ID3D11Device* device = w.device;
  w.destroy();
  expectAllReferencesNull(w);
  EXPECT_FALSE(IsWindow(w.window));
  EXPECT_EQ(device->Release(), 0u) << "the AppWindow's references are gone";
  w.destroy();  // a second destroy finds nothing to release
}

TEST(AppWindowCreate, CreateFailsAndCleansUpWhenTheClassExists) {
  AppWindow first;
  ASSERT_TRUE(first.create(64, 48, false));
  AppWindow second;
  EXPECT_FALSE(second.create(64, 48, false)) << "Direct3DWindowClass is taken";
  EXPECT_EQ(second.window, nullptr);
  expectAllReferencesNull(second);
  // The failed create has to leave the first window alone, although both use the same class name.
  EXPECT_TRUE(IsWindow(first.window));
  first.destroy();
}

}  // namespace
