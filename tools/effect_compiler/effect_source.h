// The effect source (.fx) as the effect compiler sees it: HLSL plus technique,
// pass and state-object blocks.  parseEffectSource splits the two: the HLSL goes
// to the shader compiler with every effect block blanked out (line numbers kept),
// the blocks become descriptions for the compiled effect.
#pragma once

#include <string>
#include <vector>

#include "effects/effect_format.h"

namespace fxc {

// A shader a pass names: CompileShader(profile, Entry()).
struct ShaderReference {
  std::string profile;  // vs_5_0, gs_5_0, ps_5_0
  std::string entry;
  int line = 0;
};

struct PassSource {
  std::string name;
  bool setsShader[fx::kStageCount] = {false, false, false};
  bool hasShader[fx::kStageCount] = {false, false, false};  // false with setsShader: set to NULL
  ShaderReference shader[fx::kStageCount];
  std::string blendState, depthStencilState, rasterizerState;
  float blendFactor[4] = {0, 0, 0, 0};
  unsigned sampleMask = 0xFFFFFFFF;
  unsigned stencilRef = 0;
  int line = 0;
};

struct TechniqueSource {
  std::string name;
  std::vector<PassSource> passes;
};

// A global variable declared at the top level (or inside a cbuffer block).
struct GlobalDeclaration {
  std::string name;
  fx::VariableKind kind = fx::VariableKind::Numeric;
  unsigned scalarType = 0;  // d3dc::ScalarType
  unsigned rows = 1, columns = 1, elements = 0;
};

struct EffectSource {
  std::string hlsl;  // the source with effect blocks blanked out
  std::vector<fx::StateObject> states;
  std::vector<TechniqueSource> techniques;
  std::vector<GlobalDeclaration> globals;
};

// False with "file(line): error: message" lines in errors.
bool parseEffectSource(const std::string& text, const std::string& fileName, EffectSource& out,
                       std::string& errors);

}  // namespace fxc
