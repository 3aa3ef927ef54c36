/*
 * Opens a borderless window, builds a Direct3D 11 device and swap chain for it, and presents
 * frames. create runs createWindow before createDevice because the swap chain needs the window
 * handle; a failure in either goes through destroy. The instance member must be set before create,
 * since registering the class and creating the window both read it. One stored size sets the back
 * buffer, the depth buffer and the viewport, which keeps the three in agreement.
 */
#include "app/app_window.h"

#include "app/frame_counter.h"
#include "app/window_placement.h"
#include "app/window_procedure.h"
#include "foundation/release.h"

namespace {

const WCHAR kClassName[] = L"Direct3DWindowClass";
const WCHAR kTitle[] = L"Quendle";

}  // namespace

AppWindow appWindow;

// The first counting window opens at construction, so time spent on start-up counts towards its
// 1000 ms.
AppWindow::AppWindow() : windowStartTick(GetTickCount()) {}

bool AppWindow::create(int32_t width, int32_t height, bool fullscreen) {
  // Stored before anything is created, because createDevice takes no arguments and reads these
  // members.
  this->width = width;
  this->height = height;
  this->fullscreen = fullscreen;
  const bool created = createWindow(width, height, fullscreen) && createDevice();
  if (!created) {
    destroy();
    return false;
  }
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  return true;
}

bool AppWindow::createWindow(int32_t width, int32_t height, bool fullscreen) {
  WCHAR path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  HICON icon = ExtractIconW(instance, path, 0);

  WNDCLASSW windowClass = {};
  windowClass.style = 0;
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instance;
  windowClass.hIcon = icon;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassW(&windowClass)) return false;

  const DWORD style = WS_POPUP;
  // A WS_POPUP window has no frame, so the adjusted rectangle keeps the client size: 1280 x 720
  // stays 1280 x 720. A style with borders would make it grow here.
  RECT outer = {0, 0, width, height};
  AdjustWindowRect(&outer, style, FALSE);

  EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &displayMode);
  const WindowPosition position = placeWindow(static_cast<int32_t>(displayMode.dmPelsWidth),
                                              static_cast<int32_t>(displayMode.dmPelsHeight), width, height,
                                              fullscreen);

  window = CreateWindowExW(0, kClassName, kTitle, style, position.x, position.y, outer.right - outer.left,
                           outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
  if (!window) return false;

  // Reached only once the window exists. ShowCursor moves a display counter rather than setting a
  // flag, so this call is paired with the ShowCursor(TRUE) in destroy.
  ShowCursor(FALSE);
  return true;
}

bool AppWindow::createDevice() {
  // The feature level the default hardware device offers; the result is not examined.
  D3D_FEATURE_LEVEL featureLevel = D3D_FEATURE_LEVEL_11_0;
  // No device or context is asked for; the call only fills featureLevel, which is then the single
  // level offered to the creation call below.
  D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, nullptr, 0,
                    D3D11_SDK_VERSION, nullptr, &featureLevel, nullptr);

  DXGI_SWAP_CHAIN_DESC swapChainDesc = {};
  swapChainDesc.BufferDesc.Width = static_cast<UINT>(width);
  swapChainDesc.BufferDesc.Height = static_cast<UINT>(height);
  swapChainDesc.BufferDesc.RefreshRate.Numerator = 60;
  swapChainDesc.BufferDesc.RefreshRate.Denominator = 1;
  swapChainDesc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  swapChainDesc.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
  swapChainDesc.BufferDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
  swapChainDesc.SampleDesc.Count = 1;
  swapChainDesc.SampleDesc.Quality = 0;
  swapChainDesc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  swapChainDesc.BufferCount = 2;
  swapChainDesc.OutputWindow = window;
  swapChainDesc.Windowed = fullscreen ? FALSE : TRUE;
  swapChainDesc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  swapChainDesc.Flags = 0;
  if (FAILED(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                           D3D11_CREATE_DEVICE_SINGLETHREADED, &featureLevel, 1,
                                           D3D11_SDK_VERSION, &swapChainDesc, &swapChain, &device, nullptr,
                                           nullptr)))
    return false;

  // The getter adds a reference, so the context needs its own release in releaseDevice.
  device->GetImmediateContext(&context);

  // Like the context, the buffer comes with a reference of its own, separate from the one the view
  // takes.
  if (FAILED(swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer)))) return false;
  if (FAILED(device->CreateRenderTargetView(backBuffer, nullptr, &renderTargetView))) return false;

  D3D11_TEXTURE2D_DESC depthDesc = {};
  depthDesc.Width = static_cast<UINT>(width);
  depthDesc.Height = static_cast<UINT>(height);
  depthDesc.MipLevels = 1;
  depthDesc.ArraySize = 1;
  depthDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
  // Size and sample count must equal the back buffer's, as Direct3D 11 requires of a render target
  // and depth view bound together.
  depthDesc.SampleDesc.Count = 1;
  depthDesc.SampleDesc.Quality = 0;
  depthDesc.Usage = D3D11_USAGE_DEFAULT;
  depthDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  depthDesc.CPUAccessFlags = 0;
  depthDesc.MiscFlags = 0;
  if (FAILED(device->CreateTexture2D(&depthDesc, nullptr, &depthTexture))) return false;
  if (FAILED(device->CreateDepthStencilView(depthTexture, nullptr, &depthView))) return false;

  bindBackBuffer();
  return true;
}

void AppWindow::bindBackBuffer() {
  context->OMSetRenderTargets(1, &renderTargetView, depthView);
  setViewport();
}

void AppWindow::setViewport() {
  D3D11_VIEWPORT viewport = {};
  viewport.TopLeftX = 0.0f;
  viewport.TopLeftY = 0.0f;
  viewport.Width = static_cast<float>(width);
  viewport.Height = static_cast<float>(height);
  viewport.MinDepth = 0.0f;
  viewport.MaxDepth = 1.0f;
  context->RSSetViewports(1, &viewport);
}

void AppWindow::present() {
  swapChain->Present(0, 0);
  // The three members travel through countFrame and back, so all must be stored again. If 60
  // frames are counted when the window rolls, framesPerSecond becomes 60 and framesInWindow
  // restarts at 1.
  const FrameCount counted = countFrame({framesPerSecond, windowStartTick, framesInWindow}, GetTickCount());
  framesPerSecond = counted.framesPerSecond;
  windowStartTick = counted.windowStartTick;
  framesInWindow = counted.framesInWindow;
}

void AppWindow::releaseDevice() {
  // Views and textures go before the swap chain, and the device last. Nulling each pointer makes a
  // second call harmless.
  releaseAndNull(depthView);
  releaseAndNull(renderTargetView);
  releaseAndNull(backBuffer);
  releaseAndNull(depthTexture);
  // A swap chain is left full-screen state before it goes, so the display mode
  // is given back; the program itself never asks for full screen.
  if (swapChain && fullscreen) swapChain->SetFullscreenState(FALSE, nullptr);
  releaseAndNull(swapChain);
  releaseAndNull(context);
  releaseAndNull(device);
}

void AppWindow::destroy() {
  ShowCursor(TRUE);
  // The swap chain must go while its output window still exists, and the class can be unregistered
  // only after its window is destroyed.
  releaseDevice();
  DestroyWindow(window);
  UnregisterClassW(kClassName, instance);
}
