/*
 * Turns parsed passes, which refer to shaders and states by name, into effect data that refers to
 * them by index. Declared globals become variables first; then each pass has its shaders compiled
 * through the callback, and the reflection of a newly compiled shader adds variables that are
 * still absent. A final loop over the variables fills in sizes and sampler links, so it has to
 * follow the compiling. Errors are collected instead of ending the build, and the output is
 * complete only when the result is true.
 */
#include "effect_builder.h"

#include <map>
#include <utility>

#include "d3dcompiler/shader_container.h"

namespace fxc {
namespace {

std::string where(const std::string& file, int line) { return file + "(" + std::to_string(line) + "): error: "; }

// The prefixes stand in the order of the stage indices, so the two must change together. For
// example, ps_5_0 fits stage 2 and is refused for stage 0.
bool profileMatchesStage(const std::string& profile, int stage) {
  static const char* kPrefix[fx::kStageCount] = {"vs_", "gs_", "ps_"};
  return profile.compare(0, 3, kPrefix[stage]) == 0;
}

// The kind is part of the match, so a blend state and a rasterizer state may share a name. The
// first match wins, and -1 means none.
int findState(const std::vector<fx::StateObject>& states, const std::string& name, fx::StateKind kind) {
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].name == name && states[i].kind == kind) return static_cast<int>(i);
  return -1;
}

// Adds the variables the shaders use but the top level did not declare where the
// parser could see them (for example inside a macro).
void addReflectedVariables(const d3dc::ShaderReflection& r, std::vector<fx::Variable>& variables,
                           std::map<std::string, size_t>& byName) {
  auto add = [&](fx::Variable v) {
    // A variable that is already known keeps its declared form; reflection only fills gaps.
    if (byName.count(v.name)) return;
    // The size before the push is the index the new variable will get.
    byName[v.name] = variables.size();
    variables.push_back(std::move(v));
  };
  for (const d3dc::ConstantBuffer& cb : r.constantBuffers)
    for (const d3dc::ConstantBufferMember& m : cb.members) {
      fx::Variable v;
      v.name = m.name;
      v.scalarType = static_cast<uint32_t>(m.type);
      v.rows = m.rows;
      v.columns = m.columns;
      v.elements = m.arrayCount;
      add(v);
    }
  for (const d3dc::ResourceBinding& b : r.resources) {
    // The members of constant buffers were added above; the buffer itself is not a variable.
    if (b.kind == d3dc::ResourceKind::ConstantBuffer) continue;
    fx::Variable v;
    v.name = b.name;
    v.kind = b.kind == d3dc::ResourceKind::Texture ? fx::VariableKind::Texture : fx::VariableKind::Sampler;
    add(v);
  }
}

}  // namespace

bool buildEffect(const EffectSource& source, const std::string& sourceName, CompileFunction compile,
                 fx::EffectData& out, std::string& errors) {
  out = fx::EffectData{};
  // Copied in the same order, so an index from findState is valid for the written effect.
  out.states = source.states;

  std::map<std::string, size_t> variableByName;
  for (const GlobalDeclaration& g : source.globals) {
    if (variableByName.count(g.name)) continue;
    fx::Variable v;
    v.name = g.name;
    v.kind = g.kind;
    v.scalarType = g.scalarType;
    v.rows = g.rows;
    v.columns = g.columns;
    v.elements = g.elements;
    variableByName[g.name] = out.variables.size();
    out.variables.push_back(v);
  }

  std::map<std::pair<std::string, std::string>, int> shaderIndex;  // (entry, profile) -> index
  bool ok = true;
  for (const TechniqueSource& t : source.techniques) {
    fx::Technique technique;
    technique.name = t.name;
    for (const PassSource& p : t.passes) {
      fx::Pass pass;
      pass.name = p.name;
      for (int stage = 0; stage < static_cast<int>(fx::kStageCount); ++stage) {
        if (!p.setsShader[stage]) continue;
        // A pass that sets stages 0 and 2 ends with 1 | 4 = 5. A stage set to NULL also gets its
        // bit, but its shader index keeps the default.
        pass.setsShader |= 1u << stage;
        if (!p.hasShader[stage]) continue;
        const ShaderReference& s = p.shader[stage];
        if (!profileMatchesStage(s.profile, stage)) {
          errors += where(sourceName, s.line) + "profile " + s.profile + " does not fit this shader stage\n";
          ok = false;
          continue;
        }
        // Passes that share an entry and profile share one compiled shader through this key.
        auto key = std::make_pair(s.entry, s.profile);
        auto found = shaderIndex.find(key);
        if (found == shaderIndex.end()) {
          std::vector<uint8_t> container;
          std::string compileErrors;
          if (!compile(source.hlsl, sourceName, s.entry, s.profile, container, compileErrors)) {
            errors += compileErrors;
            // Ends the compiler's text with a newline so that the next message starts on its own
            // line.
            if (compileErrors.empty() || compileErrors.back() != '\n') errors += "\n";
            ok = false;
            continue;
          }
          d3dc::ShaderContainer parsed;
          std::string parseError;
          if (!d3dc::parseShaderContainer(container.data(), container.size(), parsed, parseError)) {
            errors += where(sourceName, s.line) + "the compiler produced an unreadable shader: " + parseError + "\n";
            ok = false;
            continue;
          }
          addReflectedVariables(parsed.reflection, out.variables, variableByName);
          // The index is taken before the push below, when the size still equals the new shader's
          // position.
          found = shaderIndex.emplace(key, static_cast<int>(out.shaders.size())).first;
          out.shaders.push_back(std::move(container));
        }
        pass.shader[stage] = found->second;
      }
      // The references write straight into pass, so this loop must run before pass is copied into
      // the technique.
      struct { const std::string& name; fx::StateKind kind; int32_t& index; } refs[] = {
          {p.blendState, fx::StateKind::Blend, pass.blendState},
          {p.depthStencilState, fx::StateKind::DepthStencil, pass.depthStencilState},
          {p.rasterizerState, fx::StateKind::Rasterizer, pass.rasterizerState}};
      for (auto& ref : refs) {
        if (ref.name.empty()) continue;
        // An empty name means the pass made no such call and leaves the index alone; NULL asks for
        // the default state explicitly.
        if (ref.name == "NULL") {
          ref.index = fx::kStateDefault;
          continue;
        }
        ref.index = findState(out.states, ref.name, ref.kind);
        if (ref.index < 0) {
          errors += where(sourceName, p.line) + "pass '" + p.name + "' names unknown state object '" + ref.name + "'\n";
          ok = false;
        }
      }
      for (int i = 0; i < 4; ++i) pass.blendFactor[i] = p.blendFactor[i];
      pass.sampleMask = p.sampleMask;
      pass.stencilRef = p.stencilRef;
      technique.passes.push_back(pass);
    }
    out.techniques.push_back(std::move(technique));
  }

  for (fx::Variable& v : out.variables) {
    // A float4x4 takes 4 * 4 * 4 = 64 bytes and a float4[3] takes 1 * 4 * 4 * 3 = 48. Zero
    // elements marks a plain variable and counts as one.
    if (v.kind == fx::VariableKind::Numeric)
      v.byteSize = v.rows * v.columns * 4 * (v.elements ? v.elements : 1);
    // A sampler is tied to the state block of its own name; without one it gets -1.
    if (v.kind == fx::VariableKind::Sampler) v.samplerState = findState(out.states, v.name, fx::StateKind::Sampler);
  }
  return ok;
}

}  // namespace fxc
