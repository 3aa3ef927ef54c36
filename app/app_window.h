// AppWindow: the program's window and its Direct3D 11 device, swap chain, views
// and depth buffer, the presenting of frames and the frames-per-second count.
// One global instance, appWindow, exists before the entry runs; every other
// part borrows its device and immediate context and never releases them.
#pragma once

#include <cstdint>

#include <d3d11.h>
#include <d3dcompiler.h>
#include <dxgi.h>
#include <windows.h>

class AppWindow {
 public:
  AppWindow();  // every field zero or null, windowStartTick the tick count now

  // Stores the size and the fullscreen request, creates the window and then the
  // device; on failure destroys what exists and returns false.  On success the
  // window is shown with the back buffer bound.
  bool create(int32_t width, int32_t height, bool fullscreen);
  // Registers "Direct3DWindowClass", places and creates the window (not yet
  // visible) and hides the cursor.
  bool createWindow(int32_t width, int32_t height, bool fullscreen);
  // Device, immediate context, swap chain, back-buffer view and depth buffer;
  // then bindBackBuffer.  Stops at the first failing call and returns false.
  bool createDevice();
  void bindBackBuffer();
  void setViewport();
  // Presents without waiting for the vertical blank and counts the frame.
  void present();
  // Releases each Direct3D reference that exists and nulls it.
  void releaseDevice();
  // Shows the cursor, releases the device, destroys the window and unregisters
  // the class; works on a partly created object.
  void destroy();
  // Compiles the shader source file at path for entry and target into *code;
  // a compiler error is shown in a message box owned by the window.
  HRESULT compileShader(const WCHAR* path, const char* entry, const char* target, ID3DBlob** code);

  HINSTANCE instance = nullptr;
  HWND window = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  bool fullscreen = false;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  IDXGISwapChain* swapChain = nullptr;
  ID3D11Texture2D* backBuffer = nullptr;
  ID3D11Texture2D* depthTexture = nullptr;
  ID3D11DepthStencilView* depthView = nullptr;
  ID3D11RenderTargetView* renderTargetView = nullptr;
  int32_t framesPerSecond = 0;
  uint32_t windowStartTick = 0;
  int32_t framesInWindow = 0;
  DEVMODEW displayMode = {};
};

extern AppWindow appWindow;
