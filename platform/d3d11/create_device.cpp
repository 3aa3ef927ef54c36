// D3D11CreateDevice and D3D11CreateDeviceAndSwapChain.
#include <d3d11.h>

#include "device.h"
#include "diagnostics.h"
#include "swap_chain.h"

namespace {

// validate refuses bits outside this set. The accepted ones go to the Device constructor and have
// no other effect here.
constexpr UINT kAcceptedFlags = D3D11_CREATE_DEVICE_SINGLETHREADED | D3D11_CREATE_DEVICE_DEBUG |
                                D3D11_CREATE_DEVICE_PREVENT_INTERNAL_THREADING_OPTIMIZATIONS |
                                D3D11_CREATE_DEVICE_BGRA_SUPPORT;

// Highest first, because element 0 is the level used when the caller gives no list. The same table
// tells isKnownLevel which values are valid.
constexpr D3D_FEATURE_LEVEL kDefaultLevels[] = {
    D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
    D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1,
};

// Only an exact match counts, so D3D_FEATURE_LEVEL_11_1 is refused.
bool isKnownLevel(D3D_FEATURE_LEVEL level) {
  for (D3D_FEATURE_LEVEL known : kDefaultLevels)
    if (known == level) return true;
  return false;
}

// Checks everything the two entry points share and picks the feature level:
// the first one listed (the software GPU does all that 11_0 asks).
HRESULT validate(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
                 const D3D_FEATURE_LEVEL* featureLevels, UINT numFeatureLevels, UINT sdkVersion,
                 D3D_FEATURE_LEVEL& level) {
  // Each check returns at once, and level is written only on success, so after a failure it still
  // has the caller's value.
  if (sdkVersion != D3D11_SDK_VERSION) {
    d3d11::report("D3D11CreateDevice: SDK version %u (this runtime is version %d)", sdkVersion,
                  D3D11_SDK_VERSION);
    return E_INVALIDARG;
  }
  if (adapter != nullptr) {
    d3d11::report("D3D11CreateDevice: adapters are not enumerable; pass null for the default one");
    return E_INVALIDARG;
  }
  // The type is checked and then dropped: HARDWARE and WARP give the same device.
  if (driverType != D3D_DRIVER_TYPE_HARDWARE && driverType != D3D_DRIVER_TYPE_WARP) {
    d3d11::report("D3D11CreateDevice: driver type %d is unsupported (the software GPU is "
                  "D3D_DRIVER_TYPE_HARDWARE)",
                  int(driverType));
    return DXGI_ERROR_UNSUPPORTED;
  }
  if (software != nullptr) {
    d3d11::report("D3D11CreateDevice: a software rasterizer module is only for "
                  "D3D_DRIVER_TYPE_SOFTWARE");
    return E_INVALIDARG;
  }
  // Masking leaves just the offending bits, and the message shows those instead of the full flags.
  if ((flags & ~kAcceptedFlags) != 0) {
    d3d11::report("D3D11CreateDevice: creation flags 0x%x are unsupported", flags & ~kAcceptedFlags);
    return E_INVALIDARG;
  }
  // A null list selects the default, and numFeatureLevels is then not looked at. A list that is
  // present but empty is an error.
  if (featureLevels == nullptr) {
    level = kDefaultLevels[0];
    return S_OK;
  }
  if (numFeatureLevels == 0) {
    d3d11::report("D3D11CreateDevice: an empty feature-level list");
    return E_INVALIDARG;
  }
  // The entire list is checked before one is chosen, so an unknown value in second place fails the
  // call although the first entry would have been used.
  for (UINT i = 0; i < numFeatureLevels; ++i) {
    if (!isKnownLevel(featureLevels[i])) {
      d3d11::report("D3D11CreateDevice: unknown feature level 0x%x", unsigned(featureLevels[i]));
      return E_INVALIDARG;
    }
  }
  // The caller's order decides, not the highest level: { 10_0, 11_0 } gives 10_0.
  level = featureLevels[0];
  return S_OK;
}

}  // namespace

// Passes null for both swap chain arguments, so the two entry points share one path, including the
// clearing of the outputs.
extern "C" HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType,
                                            HMODULE software, UINT flags,
                                            const D3D_FEATURE_LEVEL* featureLevels,
                                            UINT numFeatureLevels, UINT sdkVersion,
                                            ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                                            ID3D11DeviceContext** immediateContext) {
  return D3D11CreateDeviceAndSwapChain(adapter, driverType, software, flags, featureLevels,
                                       numFeatureLevels, sdkVersion, nullptr, nullptr, device,
                                       featureLevel, immediateContext);
}

// Finishes validating before it creates anything, so an invalid argument leaves no object to undo.
// Only the creation of the swap chain can still fail after that.
extern "C" HRESULT WINAPI D3D11CreateDeviceAndSwapChain(
    IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
    const D3D_FEATURE_LEVEL* featureLevels, UINT numFeatureLevels, UINT sdkVersion,
    const DXGI_SWAP_CHAIN_DESC* swapChainDesc, IDXGISwapChain** swapChain, ID3D11Device** device,
    D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** immediateContext) {
  // Cleared before the first check, so a failed call leaves null pointers behind. featureLevel is
  // not touched until validation has passed.
  if (swapChain != nullptr) *swapChain = nullptr;
  if (device != nullptr) *device = nullptr;
  if (immediateContext != nullptr) *immediateContext = nullptr;

  D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  HRESULT valid = validate(adapter, driverType, software, flags, featureLevels, numFeatureLevels,
                           sdkVersion, level);
  if (FAILED(valid)) return valid;
  if (swapChain != nullptr && swapChainDesc == nullptr) {
    d3d11::report("D3D11CreateDeviceAndSwapChain: a swap chain needs its description");
    return E_INVALIDARG;
  }
  // A description is checked even when swapChain is null; in that case no swap chain is made from
  // it.
  if (swapChainDesc != nullptr) {
    HRESULT chainValid = d3d11::SwapChain::validate(*swapChainDesc);
    if (FAILED(chainValid)) return chainValid;
  }
  // Written before the S_FALSE return below, since that call exists to report the level.
  if (featureLevel != nullptr) *featureLevel = level;
  // Nothing requested: the call only tells which level a device would get.
  if (device == nullptr && immediateContext == nullptr && swapChain == nullptr) return S_FALSE;

  // The new device starts with one reference, held by this function. It is either handed over
  // through device or released at the end.
  auto* created = new d3d11::Device(flags, level);
  if (swapChain != nullptr) {
    // Done before the other outputs are filled, so on failure the device is the only object to
    // release, and device and immediateContext are still null.
    HRESULT chained = d3d11::SwapChain::create(created, *swapChainDesc, swapChain);
    if (FAILED(chained)) {
      created->Release();
      // Takes back the level stored above, as no device exists to have it.
      if (featureLevel != nullptr) *featureLevel = D3D_FEATURE_LEVEL(0);
      return chained;
    }
  }
  // Fetched while this function still holds its reference, so the Release below does not drop the
  // last one.
  if (immediateContext != nullptr) created->GetImmediateContext(immediateContext);
  if (device != nullptr) {
    *device = created;
  } else {
    created->Release();  // the context and the swap chain hold the device
  }
  return S_OK;
}
