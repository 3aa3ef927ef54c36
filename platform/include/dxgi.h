// DXGI: the swap chain that presents a device's back buffer in a window.
// Declarations only; the implementation is platform/d3d11 (swap_chain.cpp).
//
// The layer has one adapter, the software GPU, and no output enumeration:
// IDXGIAdapter and IDXGIOutput appear only as parameter types.
#pragma once

#include "dxgitype.h"
#include "guiddef.h"
#include "unknwn.h"
#include "windef.h"
#include "winerror.h"

// Result codes (the documented values).
#define DXGI_STATUS_OCCLUDED ((HRESULT)0x087A0001L)
#define DXGI_ERROR_INVALID_CALL ((HRESULT)0x887A0001L)
#define DXGI_ERROR_NOT_FOUND ((HRESULT)0x887A0002L)
#define DXGI_ERROR_MORE_DATA ((HRESULT)0x887A0003L)
#define DXGI_ERROR_UNSUPPORTED ((HRESULT)0x887A0004L)
#define DXGI_ERROR_DEVICE_REMOVED ((HRESULT)0x887A0005L)
#define DXGI_ERROR_DEVICE_HUNG ((HRESULT)0x887A0006L)
#define DXGI_ERROR_DEVICE_RESET ((HRESULT)0x887A0007L)
#define DXGI_ERROR_WAS_STILL_DRAWING ((HRESULT)0x887A000AL)
#define DXGI_ERROR_DRIVER_INTERNAL_ERROR ((HRESULT)0x887A0020L)
#define DXGI_ERROR_NOT_CURRENTLY_AVAILABLE ((HRESULT)0x887A0022L)

// Buffer usage (DXGI_SWAP_CHAIN_DESC::BufferUsage).
typedef UINT DXGI_USAGE;
#define DXGI_USAGE_SHADER_INPUT 0x00000010UL
#define DXGI_USAGE_RENDER_TARGET_OUTPUT 0x00000020UL
#define DXGI_USAGE_BACK_BUFFER 0x00000040UL
#define DXGI_USAGE_SHARED 0x00000080UL
#define DXGI_USAGE_READ_ONLY 0x00000100UL
#define DXGI_USAGE_DISCARD_ON_PRESENT 0x00000200UL
#define DXGI_USAGE_UNORDERED_ACCESS 0x00000400UL

// Present flags.
#define DXGI_PRESENT_TEST 0x00000001UL
#define DXGI_PRESENT_DO_NOT_SEQUENCE 0x00000002UL
#define DXGI_PRESENT_RESTART 0x00000004UL

typedef enum DXGI_SWAP_EFFECT {
  DXGI_SWAP_EFFECT_DISCARD = 0,
  DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
} DXGI_SWAP_EFFECT;

typedef enum DXGI_SWAP_CHAIN_FLAG {
  DXGI_SWAP_CHAIN_FLAG_NONPREROTATED = 1,
  DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2,
  DXGI_SWAP_CHAIN_FLAG_GDI_COMPATIBLE = 4,
} DXGI_SWAP_CHAIN_FLAG;

typedef struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  DXGI_USAGE BufferUsage;
  UINT BufferCount;
  HWND OutputWindow;
  BOOL Windowed;
  DXGI_SWAP_EFFECT SwapEffect;
  UINT Flags;
} DXGI_SWAP_CHAIN_DESC;

struct IDXGIAdapter;  // no adapter objects: D3D11CreateDevice takes null (the default one)
struct IDXGIOutput;   // no output objects: GetContainingOutput is not offered

extern "C" const IID IID_IDXGIObject;
extern "C" const IID IID_IDXGIDeviceSubObject;
extern "C" const IID IID_IDXGISwapChain;

struct IDXGIObject : IUnknown {
  // The object that created this one: for a swap chain, the Direct3D device.
  virtual HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) = 0;
};

struct IDXGIDeviceSubObject : IDXGIObject {
  // The device the object belongs to, as the interface riid (e.g. IID_ID3D11Device).
  virtual HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** device) = 0;
};

struct IDXGISwapChain : IDXGIDeviceSubObject {
  // Shows the back buffer in the output window.  syncInterval 0 returns at once;
  // 1 to 4 are accepted and also do not wait (there is no vertical blank to wait
  // for).  DXGI_PRESENT_TEST presents nothing.
  virtual HRESULT STDMETHODCALLTYPE Present(UINT syncInterval, UINT flags) = 0;
  // Buffer 0 is the back buffer (an ID3D11Texture2D); with DXGI_SWAP_EFFECT_DISCARD
  // no other buffer is accessible.
  virtual HRESULT STDMETHODCALLTYPE GetBuffer(UINT buffer, REFIID riid, void** surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLastPresentCount(UINT* lastPresentCount) = 0;
};
