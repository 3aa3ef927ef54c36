/*
 * Runs the SPIRV-Tools optimizer over a module and validates what comes out, with the same target
 * environment and layout options in both steps. optimizeSpirv writes to a separate vector, swaps
 * it in when the passes succeed and ends with validateSpirv, whose verdict it returns. Library
 * messages are gathered into a local string that becomes part of the error text on failure.
 */
#include "spirv_optimizer.h"

#include <spirv-tools/libspirv.hpp>
#include <spirv-tools/optimizer.hpp>

namespace d3dc {
namespace {

constexpr spv_target_env kEnvironment = SPV_ENV_VULKAN_1_0;

// HLSL constant-buffer packing is looser than the Vulkan block rules but
// always within the scalar layout.
spvtools::ValidatorOptions validatorOptions() {
  spvtools::ValidatorOptions options;
  options.SetScalarBlockLayout(true);
  return options;
}

// The returned consumer holds a reference, so messages must outlive the tool object it is given
// to.
spvtools::MessageConsumer collectInto(std::string& messages) {
  return [&messages](spv_message_level_t level, const char*, const spv_position_t& position, const char* text) {
    // Larger level values are less severe: errors and warnings are kept, info and debug text is
    // dropped.
    if (level > SPV_MSG_WARNING) return;
    messages += "SPIR-V word " + std::to_string(position.index) + ": " + text + "\n";
  };
}

}  // namespace

bool optimizeSpirv(std::vector<uint32_t>& words, bool performancePasses, std::string& error) {
  std::string messages;
  spvtools::Optimizer optimizer(kEnvironment);
  optimizer.SetMessageConsumer(collectInto(messages));
  optimizer.RegisterLegalizationPasses();
  if (performancePasses) optimizer.RegisterPerformancePasses();
  optimizer.RegisterPass(spvtools::CreateStripNonSemanticInfoPass());
  spvtools::OptimizerOptions options;
  // The input is checked before the passes run, so a malformed module fails here.
  options.set_run_validator(true);
  options.set_validator_options(validatorOptions());
  options.set_preserve_bindings(true);
  std::vector<uint32_t> optimized;
  if (!optimizer.Run(words.data(), words.size(), &optimized, options)) {
    error = "SPIR-V optimisation failed: " + messages;
    return false;
  }
  // From here words holds the optimised module, even if the validation below rejects it; after a
  // failed run it is unchanged.
  words.swap(optimized);
  return validateSpirv(words, error);
}

bool validateSpirv(const std::vector<uint32_t>& words, std::string& error) {
  std::string messages;
  spvtools::SpirvTools tools(kEnvironment);
  tools.SetMessageConsumer(collectInto(messages));
  if (!tools.Validate(words.data(), words.size(), validatorOptions())) {
    error = "invalid SPIR-V: " + messages;
    return false;
  }
  return true;
}

}  // namespace d3dc
