// D3DCompile runs the front end in the compiler process: sources it crashes on
// fail the call with a message, every way the process can end is an outcome,
// and good sources give the same container as a compile in this process.
#include <d3dcompiler.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compile_hlsl.h"
#include "compiler_process.h"
#include "effect_source.h"

namespace {

// These tests drive the HLSL compiler from outside, either through D3DCompile or by calling
// runCompilerProcess with a shell script in the compiler's place. The D3DCompile tests give it
// sources that crash the front end, sources that compile, and an include handler, then check the
// HRESULT, the code and the message text. The script tests check how each ending is classified and
// which words describeFailure finds for it. Good shaders are also compiled with d3dc::compileHlsl,
// so that the two results can be compared as bytes.
struct Compiled {
  HRESULT hr = E_FAIL;
  std::vector<uint8_t> code;
  std::string messages;
};

// Copies both blobs into owned storage and releases them here, so callers never handle a COM
// reference. A blob that was not returned leaves its field empty, which is how a test sees that no
// code was produced.
Compiled compileThroughD3DCompile(const std::string& source, const char* name, const char* entry,
                                  const char* target) {
  Compiled out;
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  out.hr = D3DCompile(source.data(), source.size(), name, nullptr, nullptr, entry, target,
                      D3DCOMPILE_ENABLE_STRICTNESS, 0, &code, &errors);
  if (code) {
    const auto* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
    out.code.assign(bytes, bytes + code->GetBufferSize());
    code->Release();
  }
  if (errors) {
    // Read up to the terminating zero; the blob's size is not consulted.
    out.messages = static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
  }
  return out;
}

// Whole sources of one line on which the HLSL front end crashes.
TEST(CompilerProcess, SourcesTheFrontEndCrashesOnFailTheCompileWithAMessage) {
  for (const char* source : {"in", "float V;float4 V", "struct P{};float P"}) {
    for (const char* target : {"vs_4_0", "ps_5_0"}) {
      Compiled r = compileThroughD3DCompile(source, "Shader/Layout.fx", "main", target);
      EXPECT_EQ(r.hr, E_FAIL) << source;
      EXPECT_TRUE(r.code.empty()) << source;
      // rfind with position 0 can only match at the very start, so a result of 0 means the message
      // begins with this text. The open parenthesis leaves the reason that follows unchecked.
      EXPECT_EQ(r.messages.rfind("Shader/Layout.fx: error: the HLSL compiler failed on this source (", 0), 0u)
          << source << ": " << r.messages;
    }
  }
  // The next compile is served as usual.
  Compiled good = compileThroughD3DCompile("float4 main(float4 p : POSITION) : SV_Position { return p; }", "good",
                                           "main", "vs_4_0");
  EXPECT_EQ(good.hr, S_OK) << good.messages;
}

// Every shader the effect's passes name, compiled through D3DCompile and in
// this process: the same container, byte for byte.
TEST(CompilerProcess, EffectShadersGiveTheSameContainerAsAnInProcessCompile) {
  const std::string path = std::string(QUENDLE_SOURCE_DIR) + "/Shader/Effect.fx";
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << path;
  std::stringstream text;
  text << file.rdbuf();
  fxc::EffectSource effect;
  std::string errors;
  ASSERT_TRUE(fxc::parseEffectSource(text.str(), path, effect, errors)) << errors;
  // Passes may share a shader; the set keeps each entry and profile pair once, so it is compiled
  // once per side.
  std::set<std::pair<std::string, std::string>> shaders;
  for (const fxc::TechniqueSource& technique : effect.techniques)
    for (const fxc::PassSource& pass : technique.passes)
      for (unsigned stage = 0; stage < fx::kStageCount; ++stage)
        if (pass.hasShader[stage]) shaders.emplace(pass.shader[stage].entry, pass.shader[stage].profile);
  // Without this, an effect that parsed to no shaders would pass the loop below without comparing
  // anything.
  ASSERT_GE(shaders.size(), 2u);
  for (const auto& [entry, profile] : shaders) {
    Compiled remote = compileThroughD3DCompile(effect.hlsl, path.c_str(), entry.c_str(), profile.c_str());
    ASSERT_EQ(remote.hr, S_OK) << entry << ": " << remote.messages;
    d3dc::CompileOptions options;
    // Both compiles get the same path as source name, so their inputs do not differ in it.
    options.sourceName = path;
    d3dc::ShaderContainer container;
    std::string messages;
    ASSERT_TRUE(d3dc::compileHlsl(effect.hlsl, entry, profile, container, messages, options)) << messages;
    EXPECT_EQ(remote.code, d3dc::serializeShaderContainer(container)) << entry << " " << profile;
  }
}

std::string writeScript(const std::string& name, const std::string& body) {
  std::string path = ::testing::TempDir() + "/" + name;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before it is made executable and run.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), 0755);
  return path;
}

// A program in the compiler's place that ends in each way a compiler can.
TEST(CompilerProcess, EveryWayTheProcessEndsIsAFailedCompile) {
  // In the scripts, $$ is the shell's own process id, so the signal ends the very process that was
  // started. The hanging script uses exec so that sleep replaces the shell instead of becoming its
  // child. The babbling one stays alive after printing, so its bad reply has to be recognised from
  // the bytes and not from an exit.
  struct Case {
    const char* name;
    std::string program;
    d3dc::ProcessOutcome::Kind kind;
    const char* says;
  } cases[] = {
      {"crash", writeScript("crashing_compiler", "kill -SEGV $$"), d3dc::ProcessOutcome::Crashed, "signal 11"},
      {"abort", writeScript("aborting_compiler", "kill -ABRT $$"), d3dc::ProcessOutcome::Crashed, "signal 6"},
      {"exit", writeScript("exiting_compiler", "exit 4"), d3dc::ProcessOutcome::ExitedWithoutResult,
       "exit status 4 without a result"},
      {"hang", writeScript("hanging_compiler", "exec sleep 60"), d3dc::ProcessOutcome::TimedOut,
       "still running after 300 ms"},
      {"garbage", writeScript("babbling_compiler", "printf 'not a message at all'; sleep 60"),
       d3dc::ProcessOutcome::BadReply, "malformed"},
      {"missing", ::testing::TempDir() + "/no_such_compiler", d3dc::ProcessOutcome::CannotStart, "cannot start"},
  };
  d3dc::wire::CompileRequest request;
  request.source = "float4 main() : SV_Position { return 0; }";
  request.entryPoint = "main";
  request.target = "vs_4_0";
  for (const Case& c : cases) {
    // The limit of 300 ms is passed to both calls, and the text expected for the hang quotes it,
    // so the three must change together.
    d3dc::ProcessOutcome outcome = d3dc::runCompilerProcess(c.program, request, nullptr, 300);
    EXPECT_EQ(outcome.kind, c.kind) << c.name;
    std::string message = d3dc::describeFailure(outcome, c.program, "src.fx", 300);
    EXPECT_EQ(message.rfind("src.fx: error: ", 0), 0u) << c.name << ": " << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << c.name << ": " << message;
  }
}

// Include files the compiler opened are closed when it crashes in the middle.
class CountingInclude final : public ID3DInclude {
 public:
  // Hands out a pointer to the member string, so nothing is allocated and Close has nothing to
  // free.
  HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE, LPCSTR, LPCVOID, LPCVOID* data, UINT* bytes) override {
    ++opened;
    *data = text;
    *bytes = static_cast<UINT>(std::strlen(text));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close(LPCVOID) override { return ++closed, S_OK; }
  // One of the sources known to crash the front end, here reached only through the include.
  const char* text = "struct P{};float P\n";
  int opened = 0;
  int closed = 0;
};

TEST(CompilerProcess, IncludesOpenWhenTheCompilerCrashesAreClosed) {
  CountingInclude include;
  // The main source holds nothing but the include, so the crash comes from the included text after
  // Open has been called.
  const std::string source = "#include \"crash.hlsli\"\n";
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  HRESULT hr = D3DCompile(source.data(), source.size(), "main.fx", nullptr, &include, "main", "ps_5_0", 0, 0, &code,
                          &errors);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(code, nullptr);
  ASSERT_NE(errors, nullptr);
  EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find("failed on this source"),
            std::string::npos);
  errors->Release();
  // The counters live in this process, so both calls must have reached this object here, with the
  // Close made even though the compiler died before finishing.
  EXPECT_EQ(include.opened, 1);
  EXPECT_EQ(include.closed, 1);
}

}  // namespace
