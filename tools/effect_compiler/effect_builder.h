// Turns a parsed effect source into the compiled effect: compiles every shader
// the passes name (once per entry and profile) and resolves state and variable
// names.
#pragma once

#include <string>

#include "effect_source.h"
#include "effects/effect_format.h"

namespace fxc {

// The shader compiler as the builder calls it: source, entry, profile ->
// compiled-shader container, or false with the compiler's message.
using CompileFunction = bool (*)(const std::string& source, const std::string& sourceName,
                                 const std::string& entry, const std::string& profile,
                                 std::vector<uint8_t>& container, std::string& errors);

bool buildEffect(const EffectSource& source, const std::string& sourceName, CompileFunction compile,
                 fx::EffectData& out, std::string& errors);

}  // namespace fxc
