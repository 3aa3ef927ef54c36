// D3DCompile through its C interface: results, blobs, messages, arguments.
#include <d3dcompiler.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shader_container.h"

namespace {

// Calls D3DCompile and D3DCreateBlob as a client would and checks the result code, the code blob
// and the message text. Most tests go through compile, which fills a CompileResult; that object
// owns both blobs and can parse the code back into a ShaderContainer, whose reflection data the
// tests examine. Messages are expected to cite the source name and line, with "none" as the usual
// name. The remaining tests cover macros, include handlers, bad arguments, parallel compiles and
// the blob's reference count.
std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Owns one reference to each blob and releases it on destruction. A copy would release the same
// blobs a second time, so pass it by reference and use one object per call of compile.
struct CompileResult {
  // Starts as a failure, so a result that was not filled in cannot pass for a success.
  HRESULT hr = E_FAIL;
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  std::string messages() const {
    // Reads the error blob as text ending in NUL. No blob gives an empty string, so the result can
    // be printed in any assertion.
    return errors ? std::string(static_cast<const char*>(errors->GetBufferPointer())) : std::string();
  }
  // Uses EXPECT because gtest's ASSERT macros cannot return from a function with a result. After a
  // failure the test goes on with whatever the container holds, at worst a default one.
  d3dc::ShaderContainer container() const {
    d3dc::ShaderContainer c;
    std::string error;
    EXPECT_TRUE(code != nullptr);
    if (code) {
      EXPECT_TRUE(d3dc::parseShaderContainer(code->GetBufferPointer(), code->GetBufferSize(), c, error)) << error;
    }
    return c;
  }
  ~CompileResult() {
    if (code) code->Release();
    if (errors) errors->Release();
  }
};

// Fills r in place. The default source name is the one the expected messages begin with. The blob
// pointers are overwritten without a release, so r must be fresh.
void compile(CompileResult& r, const std::string& source, const char* entry, const char* target,
             const D3D_SHADER_MACRO* defines = nullptr, ID3DInclude* include = nullptr,
             UINT flags = D3DCOMPILE_ENABLE_STRICTNESS, const char* sourceName = "none") {
  r.hr = D3DCompile(source.data(), source.size(), sourceName, defines, include, entry, target, flags, 0, &r.code,
                    &r.errors);
}

// Declares the same four inputs that are expected of the shipped Layout.fx, so
// expectLayoutSignature serves both. Only position and tex0 are read.
const char* kLayoutStyleSource = R"(struct VSIn {
  float4 position : POSITION;
  float4 normal : NORMAL;
  float4 tex0 : TEXCOORD0;
  float4 tex1 : TEXCOORD1;
};
struct VSOut { float4 position : SV_Position; float4 tex : TEXCOORD0; };
VSOut VS(VSIn i) {
  VSOut o;
  o.position = i.position;
  o.tex = i.tex0;
  return o;
}
)";

// A failed ASSERT leaves only this helper; the calling test continues.
void expectLayoutSignature(const d3dc::ShaderContainer& c) {
  ASSERT_EQ(c.reflection.kind, d3dc::ShaderKind::Vertex);
  EXPECT_EQ(c.reflection.entryPoint, "VS");
  struct Expected {
    const char* name;
    // Digits at the end of a semantic are split off as its index: TEXCOORD1 becomes TEXCOORD with
    // index 1, and NORMAL has index 0. Locations follow the order of declaration.
    uint32_t index;
    int location;
  } expected[] = {{"POSITION", 0, 0}, {"NORMAL", 0, 1}, {"TEXCOORD", 0, 2}, {"TEXCOORD", 1, 3}};
  // Fatal, because the loop indexes four elements without a further check.
  ASSERT_EQ(c.reflection.inputs.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const d3dc::SignatureElement& e = c.reflection.inputs[i];
    EXPECT_EQ(e.semanticName, expected[i].name) << i;
    EXPECT_EQ(e.semanticIndex, expected[i].index) << i;
    EXPECT_EQ(e.location, expected[i].location) << i;
    EXPECT_EQ(e.components, 4u) << i;
    EXPECT_FALSE(e.systemValue) << i;
  }
  ASSERT_EQ(c.reflection.outputs.size(), 2u);
  EXPECT_EQ(c.reflection.outputs[0].semanticName, "SV_Position");
  EXPECT_TRUE(c.reflection.outputs[0].systemValue);
  // SV_Position is a system value and takes no location, marked by -1. TEXCOORD, though second in
  // the structure, therefore gets location 0.
  EXPECT_EQ(c.reflection.outputs[0].location, -1);
  EXPECT_EQ(c.reflection.outputs[1].semanticName, "TEXCOORD");
  EXPECT_EQ(c.reflection.outputs[1].location, 0);
  EXPECT_FALSE(c.spirv.empty());
}

TEST(D3DCompile, LayoutStyleShaderHasFourElementInputSignature) {
  // NORMAL and TEXCOORD1 are unused: they stay in the signature all the same.
  CompileResult r;
  compile(r, kLayoutStyleSource, "VS", "vs_5_0");
  ASSERT_EQ(r.hr, S_OK) << r.messages();
  expectLayoutSignature(r.container());
}

TEST(D3DCompile, ShippedLayoutShaderCompiles) {
  std::string source = readFile(std::string(QUENDLE_SOURCE_DIR) + "/Shader/Layout.fx");
  // Separates a file that could not be read, which readFile returns as an empty string, from a
  // shader that does not compile.
  ASSERT_FALSE(source.empty());
  CompileResult r;
  compile(r, source, "VS", "vs_5_0");
  ASSERT_EQ(r.hr, S_OK) << r.messages();
  expectLayoutSignature(r.container());
}

struct ErrorCase {
  const char* what;
  const char* source;
  // The line the message must cite, counted from 1.
  int line;
};

TEST(D3DCompile, ErrorsCiteSourceNameAndLine) {
  const ErrorCase cases[] = {
      {"syntax error", "float4 VS(float4 p : POSITION) : SV_Position\n{\n  return p +;\n}\n", 3},
      {"undeclared identifier", "\n\n\n\nfloat4 VS(float4 p : POSITION) : SV_Position { return q; }\n", 5},
      {"missing semicolon", "float4 a = 1\nfloat4 VS(float4 p : POSITION) : SV_Position { return p; }\n", 2},
  };
  for (const ErrorCase& c : cases) {
    CompileResult r;
    compile(r, c.source, "VS", "vs_5_0");
    EXPECT_EQ(r.hr, E_FAIL) << c.what;
    EXPECT_EQ(r.code, nullptr) << c.what;
    std::string prefix = "none(" + std::to_string(c.line) + "): error: ";
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // For the first case it is "none(3): error: ".
    EXPECT_EQ(r.messages().rfind(prefix, 0), 0u) << c.what << ": " << r.messages();
    // The compiler's own upper-case tag must have been replaced by the format above.
    EXPECT_EQ(r.messages().find("ERROR:"), std::string::npos) << r.messages();
  }
}

TEST(D3DCompile, SourceTextVariantsCompile) {
  const std::string body = "float4 VS(float4 p : POSITION) : SV_Position\n{\n  return p;\n}\n";
  std::string crlf;
  // Turns each line feed into a carriage return and line feed, and copies the other characters.
  for (char c : body) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The sources are std::string and passed with their size, so the appended NUL byte counts as
  // part of the text; with a C string it would be lost.
  const struct {
    const char* what;
    std::string source;
  } cases[] = {
      {"terminating NUL counted in the size", body + std::string(1, '\0')},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + body},
      {"CRLF line ends", crlf},
  };
  for (const auto& c : cases) {
    CompileResult r;
    compile(r, c.source, "VS", "vs_5_0");
    EXPECT_EQ(r.hr, S_OK) << c.what << ": " << r.messages();
  }
  // Line numbers survive CRLF line ends and a byte-order mark.
  for (const std::string& prefix : {std::string(), std::string("\xEF\xBB\xBF")}) {
    CompileResult r;
    compile(r, prefix + "float4 VS(float4 p : POSITION) : SV_Position\r\n{\r\n  return p +;\r\n}\r\n", "VS", "vs_5_0");
    // The stray operator is on the third line. Counting CR and LF separately would give a higher
    // number.
    EXPECT_EQ(r.messages().rfind("none(3): error: ", 0), 0u) << r.messages();
  }
}

TEST(D3DCompile, WarningsComeBackWithTheCode) {
  // glslang warns that it ignores a sampler's inline state.
  const std::string source =
      "SamplerState s { Filter = MIN_MAG_MIP_LINEAR; };\nTexture2D t;\n"
      "float4 PS(float4 uv : TEXCOORD0) : SV_Target { return t.Sample(s, uv.xy); }\n";
  CompileResult warned;
  compile(warned, source, "PS", "ps_5_0");
  EXPECT_EQ(warned.hr, S_OK) << warned.messages();
  EXPECT_NE(warned.code, nullptr);
  EXPECT_EQ(warned.messages().rfind("none(1): warning: ", 0), 0u) << warned.messages();

  CompileResult strict;
  // Same source, but the flags replace the default ones, and the warning now costs the code blob.
  compile(strict, source, "PS", "ps_5_0", nullptr, nullptr, D3DCOMPILE_WARNINGS_ARE_ERRORS);
  EXPECT_EQ(strict.hr, E_FAIL);
  EXPECT_EQ(strict.code, nullptr);
  EXPECT_NE(strict.messages().find("warnings are treated as errors"), std::string::npos) << strict.messages();

  CompileResult clean;
  compile(clean, kLayoutStyleSource, "VS", "vs_5_0");
  // With nothing to report there is no message blob at all, not an empty one.
  EXPECT_EQ(clean.errors, nullptr) << clean.messages();
}

// A float4 register takes 16 bytes: 4096 of them make 65536, the largest size accepted, and 4097
// make 65552, the figure the message must state.
TEST(D3DCompile, ConstantBufferLimitIsEnforced) {
  const struct {
    int registers;
    HRESULT hr;
  } cases[] = {{4096, S_OK}, {4097, E_FAIL}};
  for (const auto& c : cases) {
    const std::string source = "cbuffer Big { float4 values[" + std::to_string(c.registers) +
                               "]; };\nfloat4 PS(uint i : INDEX) : SV_Target { return values[i]; }\n";
    CompileResult r;
    compile(r, source, "PS", "ps_5_0");
    EXPECT_EQ(r.hr, c.hr) << c.registers << r.messages();
    if (c.hr == S_OK) {
      EXPECT_EQ(r.container().reflection.constantBuffers.at(0).size, 65536u);
    } else {
      EXPECT_EQ(r.code, nullptr);
      EXPECT_NE(r.messages().find("constant buffer 'Big' takes 65552 bytes"), std::string::npos) << r.messages();
    }
  }
}

TEST(D3DCompile, MissingEntryPointFails) {
  CompileResult r;
  compile(r, kLayoutStyleSource, "Main", "vs_5_0");
  EXPECT_EQ(r.hr, E_FAIL);
  EXPECT_EQ(r.code, nullptr);
  // No source line can be blamed, so the message has the name without a line number. The
  // comparison covers the whole text, including the final line break.
  EXPECT_EQ(r.messages(), "none: error: entry point 'Main' not found\n");
}

TEST(D3DCompile, UnsupportedTargetsFailWithMessage) {
  // Targets are compared exactly: a trailing space or an empty string is as unsupported as another
  // stage or model. The source is valid, so the target alone causes the failure.
  for (const char* target : {"vs_3_0", "cs_5_0", "fx_5_0", "ps_5_1", "vs_5_0 ", ""}) {
    CompileResult r;
    compile(r, kLayoutStyleSource, "VS", target);
    EXPECT_EQ(r.hr, E_FAIL) << target;
    EXPECT_EQ(r.code, nullptr) << target;
    EXPECT_NE(r.messages().find(std::string("unsupported target '") + target + "'"), std::string::npos)
        << r.messages();
  }
}

// The stage in the container follows from the target, and both the 4_0 and 5_0 pixel targets give
// the same kind.
TEST(D3DCompile, SupportedTargetsSelectTheStage) {
  const struct {
    const char* target;
    const char* source;
    const char* entry;
    d3dc::ShaderKind kind;
  } cases[] = {
      {"vs_4_0", kLayoutStyleSource, "VS", d3dc::ShaderKind::Vertex},
      {"ps_4_0", "float4 PS() : SV_Target { return 1; }", "PS", d3dc::ShaderKind::Pixel},
      {"ps_5_0", "float4 PS() : SV_Target { return 1; }", "PS", d3dc::ShaderKind::Pixel},
  };
  for (const auto& c : cases) {
    CompileResult r;
    compile(r, c.source, c.entry, c.target);
    ASSERT_EQ(r.hr, S_OK) << c.target << r.messages();
    EXPECT_EQ(r.container().reflection.kind, c.kind) << c.target;
  }
}

TEST(D3DCompile, DefinesAreHonouredWithoutShiftingLines) {
  const std::string source = "float4 VS(float4 p : POSITION) : SV_Position\n{\n  return p * SCALE;\n}\n";
  // The list has no count; the entry with null pointers ends it.
  const D3D_SHADER_MACRO defines[] = {{"SCALE", "2.0"}, {nullptr, nullptr}};
  CompileResult defined;
  compile(defined, source, "VS", "vs_5_0", defines);
  EXPECT_EQ(defined.hr, S_OK) << defined.messages();

  const D3D_SHADER_MACRO flagOnly[] = {{"SCALE", nullptr}, {nullptr, nullptr}};  // defined as 1
  CompileResult one;
  compile(one, source, "VS", "vs_5_0", flagOnly);
  EXPECT_EQ(one.hr, S_OK) << one.messages();

  CompileResult undefined;
  compile(undefined, source, "VS", "vs_5_0");
  EXPECT_EQ(undefined.hr, E_FAIL);
  EXPECT_EQ(undefined.messages().rfind("none(3): error: ", 0), 0u) << undefined.messages();
}

TEST(D3DCompile, BadArgumentsAreRejected) {
  const std::string source = kLayoutStyleSource;
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  // No place to return the code. Whether messages are written in this case is left open, so the
  // blob is released only if there is one.
  EXPECT_EQ(D3DCompile(source.data(), source.size(), "none", nullptr, nullptr, "VS", "vs_5_0", 0, 0, nullptr, &errors),
            E_INVALIDARG);
  if (errors) errors->Release(), errors = nullptr;
  // The reverse: code can be returned, but the entry point is missing and no messages are asked
  // for.
  EXPECT_EQ(D3DCompile(source.data(), source.size(), "none", nullptr, nullptr, nullptr, "vs_5_0", 0, 0, &code, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(code, nullptr);

  const struct {
    UINT flags1;
    UINT flags2;
    const char* message;
  } flagCases[] = {
      {1u << 30, 0, "unsupported compile flags 0x40000000"},
      {D3DCOMPILE_ENABLE_BACKWARDS_COMPATIBILITY, 0, "unsupported compile flags 0x1000"},
      {D3DCOMPILE_PACK_MATRIX_ROW_MAJOR | D3DCOMPILE_PACK_MATRIX_COLUMN_MAJOR, 0, "matrix packing"},
      {0, 1, "effect flags"},
  };
  for (const auto& c : flagCases) {
    EXPECT_EQ(D3DCompile(source.data(), source.size(), "none", nullptr, nullptr, "VS", "vs_5_0", c.flags1, c.flags2,
                         &code, &errors),
              E_INVALIDARG)
        << c.message;
    EXPECT_EQ(code, nullptr);
    // Fatal, because the message is dereferenced next. Unlike syntax errors, these faults return
    // E_INVALIDARG, yet they still come with a text.
    ASSERT_NE(errors, nullptr);
    EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find(c.message), std::string::npos)
        << static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
    // Cleared so that the next row's check cannot be satisfied by the old pointer.
    errors = nullptr;
  }

  // A macro name must be an identifier, so it cannot begin with a digit.
  const D3D_SHADER_MACRO badName[] = {{"1X", "1"}, {nullptr, nullptr}};
  CompileResult r;
  compile(r, source, "VS", "vs_5_0", badName);
  EXPECT_EQ(r.hr, E_INVALIDARG);
}

TEST(D3DCompile, FlagsThatOnlyHintAreAccepted) {
  // Row-major packing is accepted on its own; only together with column-major is it refused in
  // BadArgumentsAreRejected. The source has no matrices, so acceptance is the one thing tested.
  for (UINT flags : {0u, D3DCOMPILE_DEBUG | D3DCOMPILE_SKIP_OPTIMIZATION, D3DCOMPILE_OPTIMIZATION_LEVEL3,
                     D3DCOMPILE_PACK_MATRIX_ROW_MAJOR | D3DCOMPILE_IEEE_STRICTNESS}) {
    CompileResult r;
    compile(r, kLayoutStyleSource, "VS", "vs_5_0", nullptr, nullptr, flags);
    EXPECT_EQ(r.hr, S_OK) << flags << r.messages();
  }
}

// An include handler serving two in-memory files, one including the other.
class MemoryInclude final : public ID3DInclude {
 public:
  // Hands out pointers to the member strings without copying, so nothing has to be freed in Close,
  // and the object must outlive the compile. An unknown name fails and is neither counted nor
  // recorded.
  HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE, LPCSTR fileName, LPCVOID parentData, LPCVOID* data,
                                 UINT* bytes) override {
    const char* text = std::strcmp(fileName, "outer.hlsli") == 0   ? outer
                       : std::strcmp(fileName, "scale.hlsli") == 0 ? scale
                                                                   : nullptr;
    if (text == nullptr) return E_FAIL;
    parents.push_back(parentData);
    ++opened;
    *data = text;
    *bytes = static_cast<UINT>(std::strlen(text));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close(LPCVOID data) override {
    // Counts only pointers that Open gave out, so equal counts mean that the compiler closed what
    // it opened.
    if (data == outer || data == scale) ++closed;
    return S_OK;
  }
  const char* outer = "#include \"scale.hlsli\"\n";
  const char* scale = "#define SCALE 3.0\n";
  std::vector<LPCVOID> parents;
  int opened = 0;
  int closed = 0;
};

TEST(D3DCompile, IncludesGoThroughTheHandler) {
  const std::string source =
      "#include \"scale.hlsli\"\nfloat4 VS(float4 p : POSITION) : SV_Position { return p * SCALE; }\n";
  {
    MemoryInclude include;
    const std::string nested =
        "#include \"outer.hlsli\"\nfloat4 VS(float4 p : POSITION) : SV_Position { return p * SCALE; }\n";
    CompileResult r;
    compile(r, nested, "VS", "vs_5_0", nullptr, &include);
    EXPECT_EQ(r.hr, S_OK) << r.messages();
    // The outer file and the scale file it includes make two opens, each matched by a close.
    EXPECT_EQ(include.opened, 2);
    EXPECT_EQ(include.closed, 2);
    // The main source has no parent; the nested file's parent is the outer file's text.
    ASSERT_EQ(include.parents.size(), 2u);
    EXPECT_EQ(include.parents[0], nullptr);
    EXPECT_EQ(include.parents[1], include.outer);
  }
  {
    CompileResult r;  // no handler: an #include is an error
    compile(r, source, "VS", "vs_5_0");
    EXPECT_EQ(r.hr, E_FAIL);
    EXPECT_NE(r.messages().find("scale.hlsli"), std::string::npos) << r.messages();
  }
  {
    // The standard handler reads files relative to the source's directory.
    std::string dir = ::testing::TempDir();
    // The temporary stream is destroyed at the end of the statement, which writes and closes the
    // file before the compile looks for it.
    std::ofstream(dir + "/scale.hlsli") << "#define SCALE 4.0\n";
    std::string name = dir + "/main.fx";
    CompileResult r;
    // The test creates no main.fx; the name only supplies the directory in which scale.hlsli is
    // searched.
    compile(r, source, "VS", "vs_5_0", nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, 0, name.c_str());
    EXPECT_EQ(r.hr, S_OK) << r.messages();
    std::remove((dir + "/scale.hlsli").c_str());
  }
}

TEST(D3DCompile, ConcurrentCompilesGiveIdenticalCode) {
  const std::string source = kLayoutStyleSource;
  // Returns a copy of the bytes, since r releases the blob when the lambda ends. A failed compile
  // gives an empty vector.
  auto compileOnce = [&source]() {
    CompileResult r;
    compile(r, source, "VS", "vs_5_0");
    if (r.code == nullptr) return std::vector<uint8_t>();
    const uint8_t* bytes = static_cast<const uint8_t*>(r.code->GetBufferPointer());
    return std::vector<uint8_t>(bytes, bytes + r.code->GetBufferSize());
  };
  const std::vector<uint8_t> expected = compileOnce();
  // Without this check, compiles that all failed would compare as equal.
  ASSERT_FALSE(expected.empty());
  // Sized in advance, so the vector is not reallocated while threads write. Each thread fills its
  // own three slots, for example 6 to 8 for t = 2, and no lock is needed.
  std::vector<std::vector<uint8_t>> results(4 * 3);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) results[t * 3 + i] = compileOnce();
    });
  // The results may be read only after the last thread has ended.
  for (std::thread& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

TEST(D3DCreateBlob, GivesZeroedBufferOfTheSize) {
  // Size 0 must still give a real blob object.
  for (SIZE_T size : {SIZE_T(0), SIZE_T(1), SIZE_T(4096)}) {
    ID3DBlob* blob = nullptr;
    ASSERT_EQ(D3DCreateBlob(size, &blob), S_OK);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->GetBufferSize(), size);
    const unsigned char* bytes = static_cast<const unsigned char*>(blob->GetBufferPointer());
    for (SIZE_T i = 0; i < size; ++i) ASSERT_EQ(bytes[i], 0) << i;
    void* same = nullptr;
    // QueryInterface adds a reference to the same object, so the two releases below return 1 and
    // then 0.
    EXPECT_EQ(blob->QueryInterface(IID_ID3D10Blob, &same), S_OK);
    EXPECT_EQ(same, blob);
    EXPECT_EQ(blob->Release(), 1u);
    EXPECT_EQ(blob->Release(), 0u);
  }
  EXPECT_EQ(D3DCreateBlob(4, nullptr), E_INVALIDARG);
}

}  // namespace
