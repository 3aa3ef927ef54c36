/*
 * Turns HLSL text into a container of SPIR-V and reflection data. The front end's module is edited
 * in place: registers are assigned and written into it, remainders are rewritten, then it is
 * reflected and last optimised. A stage that reports failure ends the compile with a message, and
 * the caller's container is assigned after all of them have succeeded.
 */
#include "compile_hlsl.h"

#include "hlsl_front_end.h"
#include "hlsl_remainder.h"
#include "reflection.h"
#include "register_binding.h"
#include "spirv_module.h"
#include "spirv_optimizer.h"

namespace d3dc {

bool parseTarget(const std::string& target, ShaderKind& kind) {
  static const struct {
    const char* prefix;
    ShaderKind kind;
  } kStages[] = {{"vs_", ShaderKind::Vertex}, {"gs_", ShaderKind::Geometry}, {"ps_", ShaderKind::Pixel}};
  static const char* const kModels[] = {"4_0", "4_1", "5_0"};
  // The match is exact and case-sensitive: "vs_5_0" gives Vertex, while "ps_5_1" returns false and
  // leaves kind unset.
  for (const auto& stage : kStages)
    for (const char* model : kModels)
      if (target == std::string(stage.prefix) + model) {
        kind = stage.kind;
        return true;
      }
  return false;
}

bool compileHlsl(const std::string& source, const std::string& entryPoint, const std::string& target,
                 ShaderContainer& out, std::string& messages, const CompileOptions& options) {
  messages.clear();
  auto fail = [&](const std::string& message) {
    messages += options.sourceName + ": error: " + message + "\n";
    return false;
  };
  HlslSource input;
  if (!parseTarget(target, input.kind)) return fail("unsupported target '" + target + "'");
  if (entryPoint.empty()) return fail("no entry point given");
  input.text = source.data();
  input.size = source.size();
  input.sourceName = options.sourceName;
  input.defines = options.defines;
  input.include = options.include;
  input.entryPoint = entryPoint;
  input.rowMajorMatrices = options.rowMajorMatrices;

  FrontEndOutput compiled;
  bool ok = compileHlslToSpirv(input, compiled);
  // Assigned before the checks below, so their errors are appended after the front end's own
  // warnings.
  messages = compiled.messages;
  if (!ok) return false;
  if (options.warningsAreErrors && compiled.hasWarnings) return fail("warnings are treated as errors");

  std::string error;
  if (!assignRegisters(compiled.resources, error)) return fail(error);
  if (!rewriteResourceBindings(compiled.spirv, compiled.resources, error)) return fail(error);
  useDividendSignRemainders(compiled.spirv);

  ShaderContainer container;
  SpirvModule module;
  // Parsed after the bindings are rewritten, so reflection sees the final ones, and before the
  // optimizer gets the words.
  if (!module.parse(compiled.spirv, error)) return fail(error);
  if (!reflectShader(module, container.reflection, error)) return fail(error);

  if (!optimizeSpirv(compiled.spirv, options.optimize, error)) return fail(error);
  container.spirv = std::move(compiled.spirv);
  out = std::move(container);
  return true;
}

}  // namespace d3dc
