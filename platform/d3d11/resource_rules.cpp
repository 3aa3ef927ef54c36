/*
 * Decides whether a resource may be created with a set of flags and how it may be mapped
 * afterwards. Both functions look only at their arguments and keep no state of their own. A
 * refusal is reported under the caller's name and returned as E_INVALIDARG.
 */
#include "resource_rules.h"

#include "diagnostics.h"

namespace d3d11 {

HRESULT validateUsage(const char* what, D3D11_USAGE usage, UINT cpuAccess, UINT bindFlags,
                      bool hasInitialData) {
  constexpr UINT kCpuBits = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
  // Stray bits are refused first, so the cases below deal only with the read and write flags.
  if ((cpuAccess & ~kCpuBits) != 0) {
    report("%s: CPU access flags 0x%x are invalid", what, cpuAccess);
    return E_INVALIDARG;
  }
  switch (usage) {
    case D3D11_USAGE_DEFAULT:
      if (cpuAccess != 0) {
        report("%s: D3D11_USAGE_DEFAULT allows no CPU access", what);
        return E_INVALIDARG;
      }
      return S_OK;
    case D3D11_USAGE_IMMUTABLE:
      if (cpuAccess != 0 || !hasInitialData) {
        report("%s: D3D11_USAGE_IMMUTABLE needs initial data and no CPU access", what);
        return E_INVALIDARG;
      }
      return S_OK;
    case D3D11_USAGE_DYNAMIC:
      // This is an equality test rather than a bit test, so read and write access together are
      // refused as well.
      if (cpuAccess != D3D11_CPU_ACCESS_WRITE) {
        report("%s: D3D11_USAGE_DYNAMIC needs exactly D3D11_CPU_ACCESS_WRITE", what);
        return E_INVALIDARG;
      }
      if (bindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL |
                       D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_STREAM_OUTPUT)) {
        report("%s: a dynamic resource cannot be an output (bind flags 0x%x)", what, bindFlags);
        return E_INVALIDARG;
      }
      return S_OK;
    case D3D11_USAGE_STAGING:
      if (bindFlags != 0 || cpuAccess == 0) {
        report("%s: D3D11_USAGE_STAGING needs CPU access and no bind flags", what);
        return E_INVALIDARG;
      }
      return S_OK;
  }
  // Reached only by a value outside the enumeration, as each case above returns.
  report("%s: unknown usage %d", what, int(usage));
  return E_INVALIDARG;
}

HRESULT validateMap(const char* what, D3D11_USAGE usage, UINT cpuAccess, D3D11_MAP mapType,
                    bool isBuffer) {
  bool allowed = false;
  switch (mapType) {
    case D3D11_MAP_WRITE_DISCARD:
      allowed = usage == D3D11_USAGE_DYNAMIC;
      break;
    // Because this type also needs a buffer, a dynamic texture can be mapped only with
    // D3D11_MAP_WRITE_DISCARD.
    case D3D11_MAP_WRITE_NO_OVERWRITE:
      allowed = usage == D3D11_USAGE_DYNAMIC && isBuffer;
      break;
    case D3D11_MAP_READ:
      allowed = usage == D3D11_USAGE_STAGING && (cpuAccess & D3D11_CPU_ACCESS_READ);
      break;
    case D3D11_MAP_WRITE:
      allowed = usage == D3D11_USAGE_STAGING && (cpuAccess & D3D11_CPU_ACCESS_WRITE);
      break;
    // A staging resource with read access alone passes D3D11_MAP_READ but fails here, as both bits
    // are needed.
    case D3D11_MAP_READ_WRITE:
      allowed = usage == D3D11_USAGE_STAGING && (cpuAccess & D3D11_CPU_ACCESS_READ) &&
                (cpuAccess & D3D11_CPU_ACCESS_WRITE);
      break;
    default:
      report("%s: unknown map type %d", what, int(mapType));
      return E_INVALIDARG;
  }
  if (!allowed) {
    report("%s: map type %d is not allowed for usage %d with CPU access 0x%x", what, int(mapType),
           int(usage), cpuAccess);
    return E_INVALIDARG;
  }
  return S_OK;
}

}  // namespace d3d11
