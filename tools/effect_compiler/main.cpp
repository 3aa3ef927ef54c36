// The effect compiler: Effect.fx (HLSL with technique, pass and state blocks)
// -> Effect.fxo (the compiled effect format).  Run by the build.
//   effect_compiler <input.fx> <output.fxo>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <d3dcompiler.h>

#include "effect_builder.h"
#include "effect_source.h"

namespace {

// Fits D3DCompile to the builder's callback type. The container is written only on success, and a
// false result always comes with a message.
bool compileWithD3DCompile(const std::string& source, const std::string& sourceName, const std::string& entry,
                           const std::string& profile, std::vector<uint8_t>& container, std::string& errors) {
  ID3DBlob* code = nullptr;
  ID3DBlob* messages = nullptr;
  // No include handler is passed, so an #include in the effect source is a compile error. The
  // source name is what the compiler's messages quote.
  HRESULT hr = D3DCompile(source.data(), source.size(), sourceName.c_str(), nullptr, nullptr, entry.c_str(),
                          profile.c_str(), D3DCOMPILE_ENABLE_STRICTNESS, 0, &code, &messages);
  // A successful compile can also bring messages, as warnings; buildEffect reads them only after a
  // failure.
  if (messages) {
    errors.assign(static_cast<const char*>(messages->GetBufferPointer()), messages->GetBufferSize());
    while (!errors.empty() && errors.back() == '\0') errors.pop_back();
    messages->Release();
  }
  if (FAILED(hr) || code == nullptr) {
    if (errors.empty()) errors = sourceName + ": error: compiling " + entry + " (" + profile + ") failed";
    if (code) code->Release();
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
  // The bytes must be copied before the release, which may free the blob's memory.
  container.assign(bytes, bytes + code->GetBufferSize());
  code->Release();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: effect_compiler <input.fx> <output.fxo>\n";
    // Wrong usage exits with 2, other failures with 1.
    return 2;
  }
  std::string input = argv[1], output = argv[2];
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::cerr << input << ": error: cannot open the effect source\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();

  fxc::EffectSource source;
  std::string errors;
  fx::EffectData effect;
  // The builder runs only after a successful parse, because a failed one leaves the source
  // incomplete.
  if (!fxc::parseEffectSource(text.str(), input, source, errors) ||
      !fxc::buildEffect(source, input, compileWithD3DCompile, effect, errors)) {
    std::cerr << errors;
    return 1;
  }
  std::vector<uint8_t> image = fx::serializeEffect(effect);
  // Written under a second name first, so a failed write does not touch an existing output. The
  // inner scope closes the stream before the rename.
  std::string temporary = output + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!out) {
      std::cerr << output << ": error: cannot write the compiled effect\n";
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::cerr << output << ": error: cannot replace the compiled effect\n";
    return 1;
  }
  return 0;
}
