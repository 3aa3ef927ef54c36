// The usage rules that buffers and textures share: which usage goes with which
// CPU access and binding, and which map types each usage allows.
// Internal to platform/d3d11.
#pragma once

#include <d3d11.h>

namespace d3d11 {

// what names the calling API function in messages.
HRESULT validateUsage(const char* what, D3D11_USAGE usage, UINT cpuAccess, UINT bindFlags,
                      bool hasInitialData);
HRESULT validateMap(const char* what, D3D11_USAGE usage, UINT cpuAccess, D3D11_MAP mapType,
                    bool isBuffer);

}  // namespace d3d11
