/*
 * Loads effects from disk, creates the blend, depth and rasterizer states used with them, and lets
 * callers choose an effect, set its matrices and apply a technique. load needs the device and the
 * window size in appWindow to be set already. selectEffect changes only an index; applyTechnique
 * and setOrthoMatrices act on what current() returns and do nothing when that is null. The effects
 * and states are held until release.
 */
#include "render/effect_library.h"

#include <cstdlib>
#include <ostream>

#include <d3dx9math.h>
#include <windows.h>

#include "app/app_window.h"
#include "foundation/release.h"
#include "foundation/log_stream.h"
#include "foundation/wide_string.h"

EffectLibrary effectLibrary;

namespace {

constexpr int32_t kEffectNameBuckets = 7919;

// "Shader/Effect.fxo" -> "Effect": the first '.'-piece of the last '/'-piece.
ByteString effectNameOf(const ByteString& path) {
  DynArray<ByteString> parts = path.split('/', true);
  if (parts.count() == 0) return ByteString();
  DynArray<ByteString> pieces = parts[parts.count() - 1].split('.', true);
  if (pieces.count() == 0) return ByteString();
  return pieces[0];
}

// With blending on, colour is source * alpha + target * (1 - alpha): white at alpha 0.25 over
// black gives 0.25. The alpha channel uses ONE and ZERO, so the source alpha simply replaces the
// target's. Filling RenderTarget[0] is enough, because without independent blending it applies to
// every target.
D3D11_BLEND_DESC blendDescription(bool blending) {
  D3D11_BLEND_DESC desc{};
  desc.AlphaToCoverageEnable = FALSE;
  desc.IndependentBlendEnable = FALSE;
  D3D11_RENDER_TARGET_BLEND_DESC& target = desc.RenderTarget[0];
  target.BlendEnable = blending ? TRUE : FALSE;
  target.SrcBlend = D3D11_BLEND_SRC_ALPHA;
  target.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
  target.BlendOp = D3D11_BLEND_OP_ADD;
  target.SrcBlendAlpha = D3D11_BLEND_ONE;
  target.DestBlendAlpha = D3D11_BLEND_ZERO;
  target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  return desc;
}

}  // namespace

EffectLibrary::EffectLibrary() : effects(4), effectIndexByName(kEffectNameBuckets) {}

EffectLibrary::~EffectLibrary() = default;

// Reads the whole file into memory and builds an effect from it on appWindow.device. A file that
// cannot be opened, sized, read or turned into an effect gives null; otherwise the caller owns the
// returned reference.
ID3DX11Effect* loadEffectFile(const ByteString& path) {
  WideString widePath = WideString(path).terminated();
  HANDLE file = CreateFileW(widePath.data(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;

  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    return nullptr;
  }
  DWORD length = size.LowPart;
  // An empty file leaves image null, so it fails the check below without a read. A short read
  // fails too, and free accepts the null pointer.
  void* image = length ? std::malloc(length) : nullptr;
  DWORD read = 0;
  bool ok = image != nullptr && ReadFile(file, image, length, &read, nullptr) && read == length;
  CloseHandle(file);
  if (!ok) {
    std::free(image);
    return nullptr;
  }

  ID3DX11Effect* effect = nullptr;
  HRESULT hr = D3DX11CreateEffectFromMemory(image, length, 0, appWindow.device, &effect);
  // Freed before the result is examined, so success and failure both give the buffer back.
  std::free(image);
  if (hr != 0 || effect == nullptr) return nullptr;

  // Written once, at load time: a 1280 by 720 window gives (1280, 720, 0, 0). SetFloatVector reads
  // four floats, hence the two zeros.
  float screen[4] = {static_cast<float>(appWindow.width), static_cast<float>(appWindow.height), 0.0f, 0.0f};
  effect->GetVariableByName("screendim")->AsVector()->SetFloatVector(screen);
  return effect;
}

bool EffectLibrary::load() {
  DynArray<ByteString> effectFiles;
  effectFiles.append(ByteString("Shader/Effect.fxo"));

  for (int32_t j = 0; j < effectFiles.count(); ++j) {
    ID3DX11Effect* effect = loadEffectFile(effectFiles[j]);
    // Stops at the first file that fails, before any of the state objects below are created.
    if (effect == nullptr) return false;
    ByteString name = effectNameOf(effectFiles[j]);
    effects.append(effect);
    // j doubles as the position in effects, which holds only if effects was empty when load began.
    effectIndexByName[name] = j;
    logStream << std::endl << "effect : " << name;
  }
  currentEffect = 0;

  D3D11_BLEND_DESC alpha = blendDescription(true);
  appWindow.device->CreateBlendState(&alpha, &alphaBlend);
  D3D11_BLEND_DESC opaque = blendDescription(false);
  appWindow.device->CreateBlendState(&opaque, &opaqueBlend);

  D3D11_DEPTH_STENCIL_DESC depth{};
  // With depth off there is neither a test nor a write, so the mask and comparison below have no
  // influence.
  depth.DepthEnable = FALSE;
  depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  depth.DepthFunc = D3D11_COMPARISON_LESS;
  depth.StencilEnable = FALSE;
  appWindow.device->CreateDepthStencilState(&depth, &depthDisabled);

  D3D11_RASTERIZER_DESC raster{};
  raster.FillMode = D3D11_FILL_SOLID;
  // Triangles are drawn whichever way they wind, so the winding flag below does not decide what is
  // visible.
  raster.CullMode = D3D11_CULL_NONE;
  raster.FrontCounterClockwise = FALSE;
  raster.DepthBias = 0;
  raster.DepthBiasClamp = 0.0f;
  raster.SlopeScaledDepthBias = 0.0f;
  raster.DepthClipEnable = TRUE;
  raster.ScissorEnable = FALSE;
  raster.MultisampleEnable = FALSE;
  raster.AntialiasedLineEnable = FALSE;
  appWindow.device->CreateRasterizerState(&raster, &cullNone);
  return true;
}

void EffectLibrary::selectEffect(ByteString name) {
  // An unknown name leaves the current effect as it was. The check comes first because load uses
  // the same operator[] to add entries.
  if (effectIndexByName.contains(name)) currentEffect = effectIndexByName[name];
}

void EffectLibrary::applyTechnique(const char* name) {
  ID3DX11Effect* effect = current();
  if (effect == nullptr) return;
  // Applies pass 0 only. Apply also sends changed variables to the device, so matrices must be set
  // before this call to affect the next draw.
  effect->GetTechniqueByName(name)->GetPassByIndex(0)->Apply(0, appWindow.context);
}

void EffectLibrary::setOrthoMatrices(const OrthoRect& rect) {
  ID3DX11Effect* effect = current();
  if (effect == nullptr) return;
  D3DXMATRIX world, view, projection, worldView, viewProj, worldViewProjection;
  D3DXMatrixIdentity(&world);
  D3DXMatrixIdentity(&view);
  // For x from 0 to 1280, 0 maps to -1, 640 to 0 and 1280 to 1; min.y lands at the bottom. Depth
  // runs backwards from z = 10 at 0 to z = -10 at 1, which puts z = 0 at 0.5.
  D3DXMatrixOrthoOffCenterRH(&projection, rect.min.x, rect.max.x, rect.min.y, rect.max.y, -10.0f, 10.0f);
  D3DXMatrixMultiply(&worldView, &world, &view);
  D3DXMatrixMultiply(&viewProj, &view, &projection);
  D3DXMatrixMultiply(&worldViewProjection, &worldView, &projection);

  const struct {
    const char* name;
    const D3DXMATRIX* value;
  } matrices[] = {{"World", &world},         {"View", &view},         {"Projection", &projection},
                  {"WorldView", &worldView}, {"ViewProj", &viewProj}, {"WorldViewProjection", &worldViewProjection}};
  for (const auto& m : matrices)
    effect->GetVariableByName(m.name)->AsMatrix()->SetMatrix(reinterpret_cast<const float*>(m.value));
}

// Gives up the references that load obtained. The device is only borrowed from appWindow and is
// left alone here.
void EffectLibrary::release() {
  for (int32_t i = 0; i < effects.count(); ++i) releaseAndNull(effects[i]);
  releaseAndNull(alphaBlend);
  releaseAndNull(opaqueBlend);
  releaseAndNull(depthDisabled);
  releaseAndNull(cullNone);
}
