// The single owner of the program's compiled effects and fixed pipeline states.
// Effects, techniques and variables are addressed by name at every call.
#pragma once

#include <cstdint>

#include <d3d11.h>
#include <d3dx11effect.h>

#include "foundation/byte_string.h"
#include "foundation/dyn_array.h"
#include "foundation/hash_table.h"
#include "foundation/vec2.h"

// A world-space rectangle: the minimum corner (left, bottom), then the maximum (right, top).
struct OrthoRect {
  Vec2 min;
  Vec2 max;
};

class EffectLibrary {
 public:
  EffectLibrary();
  ~EffectLibrary();  // frees plain memory only; release() releases the interfaces
  EffectLibrary(const EffectLibrary&) = delete;
  EffectLibrary& operator=(const EffectLibrary&) = delete;

  // Loads every effect file and creates the fixed states; false at the first
  // file that fails (later files are not tried, no state is created).
  bool load();
  // Makes the named effect current, if it was loaded.
  void selectEffect(ByteString name);
  // Applies pass 0 of the named technique of the current effect.
  void applyTechnique(const char* name);
  // Sets World, View, Projection, WorldView, ViewProj and WorldViewProjection
  // for an orthographic view of rect (near -10, far 10).
  void setOrthoMatrices(const OrthoRect& rect);
  // Releases every effect and state object; safe twice.
  void release();

  // The current effect, or null when none is loaded.
  ID3DX11Effect* current() const {
    return currentEffect >= 0 && currentEffect < effects.count() ? effects[currentEffect] : nullptr;
  }

  int32_t currentEffect = 0;
  DynArray<ID3DX11Effect*> effects;
  HashTable<int32_t> effectIndexByName;
  ID3D11BlendState* alphaBlend = nullptr;
  ID3D11BlendState* opaqueBlend = nullptr;
  ID3D11DepthStencilState* depthDisabled = nullptr;
  ID3D11RasterizerState* cullNone = nullptr;
};

// Reads a compiled effect file and creates the effect; null when the file is
// missing or unreadable or the framework rejects it.
ID3DX11Effect* loadEffectFile(const ByteString& path);

extern EffectLibrary effectLibrary;
