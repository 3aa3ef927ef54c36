// D3DCompile and D3DCreateBlob: argument checks and result codes around
// d3dc::compileHlsl.
#include <d3dcompiler.h>

#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "blob.h"
#include "compile_hlsl.h"
#include "compiler_process.h"

namespace {

constexpr UINT kAcceptedFlags =
    D3DCOMPILE_DEBUG | D3DCOMPILE_SKIP_VALIDATION | D3DCOMPILE_SKIP_OPTIMIZATION | D3DCOMPILE_PACK_MATRIX_ROW_MAJOR |
    D3DCOMPILE_PACK_MATRIX_COLUMN_MAJOR | D3DCOMPILE_PARTIAL_PRECISION | D3DCOMPILE_FORCE_VS_SOFTWARE_NO_OPT |
    D3DCOMPILE_FORCE_PS_SOFTWARE_NO_OPT | D3DCOMPILE_NO_PRESHADER | D3DCOMPILE_AVOID_FLOW_CONTROL |
    D3DCOMPILE_PREFER_FLOW_CONTROL | D3DCOMPILE_ENABLE_STRICTNESS | D3DCOMPILE_IEEE_STRICTNESS |
    D3DCOMPILE_OPTIMIZATION_LEVEL0 | D3DCOMPILE_OPTIMIZATION_LEVEL3 | D3DCOMPILE_WARNINGS_ARE_ERRORS |
    D3DCOMPILE_RESOURCES_MAY_ALIAS | D3DCOMPILE_ALL_RESOURCES_BOUND;

bool isIdentifier(const char* name) {
  if (name == nullptr || !(std::isalpha(static_cast<unsigned char>(*name)) || *name == '_')) return false;
  for (const char* c = name; *c; ++c)
    if (!(std::isalnum(static_cast<unsigned char>(*c)) || *c == '_')) return false;
  return true;
}

// The message text as a NUL-terminated blob, as callers print it directly.
void setMessages(ID3DBlob** errorMsgs, const std::string& text) {
  if (errorMsgs == nullptr || text.empty()) return;
  *errorMsgs = d3dc::Blob::create(text.c_str(), text.size() + 1);
}

HRESULT invalid(ID3DBlob** errorMsgs, const std::string& sourceName, const std::string& message) {
  setMessages(errorMsgs, sourceName + ": error: " + message + "\n");
  return E_INVALIDARG;
}

}  // namespace

STDAPI D3DCompile(LPCVOID srcData, SIZE_T srcDataSize, LPCSTR sourceName, const D3D_SHADER_MACRO* defines,
                  ID3DInclude* include, LPCSTR entrypoint, LPCSTR target, UINT flags1, UINT flags2, ID3DBlob** code,
                  ID3DBlob** errorMsgs) {
  if (code != nullptr) *code = nullptr;
  if (errorMsgs != nullptr) *errorMsgs = nullptr;
  try {
    d3dc::CompileOptions options;
    // Without a source name, messages cite the source as "source".
    options.sourceName = sourceName != nullptr ? sourceName : "source";
    const std::string& name = options.sourceName;
    if (code == nullptr) return invalid(errorMsgs, name, "no place for the compiled code");
    if (srcData == nullptr && srcDataSize != 0) return invalid(errorMsgs, name, "no source text");
    if (entrypoint == nullptr || target == nullptr) return invalid(errorMsgs, name, "no entry point or target");
    if (flags1 & ~kAcceptedFlags) {
      char hex[16];
      snprintf(hex, sizeof hex, "0x%X", flags1 & ~kAcceptedFlags);
      return invalid(errorMsgs, name, std::string("unsupported compile flags ") + hex);
    }
    if ((flags1 & D3DCOMPILE_PACK_MATRIX_ROW_MAJOR) && (flags1 & D3DCOMPILE_PACK_MATRIX_COLUMN_MAJOR))
      return invalid(errorMsgs, name, "row-major and column-major matrix packing both requested");
    if (flags2 != 0) return invalid(errorMsgs, name, "effect flags apply only to effect targets");
    d3dc::ShaderKind kind;
    if (!d3dc::parseTarget(target, kind)) {
      setMessages(errorMsgs, name + ": error: unsupported target '" + target + "'\n");
      return E_FAIL;
    }
    for (const D3D_SHADER_MACRO* m = defines; m != nullptr && m->Name != nullptr; ++m) {
      if (!isIdentifier(m->Name)) return invalid(errorMsgs, name, std::string("bad macro name '") + m->Name + "'");
      // A macro without a definition is defined as 1, as on a compiler's command line.
      std::string value = m->Definition != nullptr ? m->Definition : "1";
      if (value.find_first_of("\r\n") != std::string::npos)
        return invalid(errorMsgs, name, std::string("macro '") + m->Name + "' spans lines");
      options.defines.emplace_back(m->Name, value);
    }
    d3dc::wire::CompileRequest request;
    request.sourceName = name;
    request.defines = std::move(options.defines);
    request.entryPoint = entrypoint;
    request.target = target;
    request.includeMode = include == nullptr                             ? d3dc::wire::IncludeMode::None
                          : include == D3D_COMPILE_STANDARD_FILE_INCLUDE ? d3dc::wire::IncludeMode::StandardFile
                                                                         : d3dc::wire::IncludeMode::Handler;
    request.optimize = (flags1 & D3DCOMPILE_SKIP_OPTIMIZATION) == 0;
    request.rowMajorMatrices = (flags1 & D3DCOMPILE_PACK_MATRIX_ROW_MAJOR) != 0;
    request.warningsAreErrors = (flags1 & D3DCOMPILE_WARNINGS_ARE_ERRORS) != 0;

    // The text ends at its first NUL, as in a C string, so a size that counts
    // the terminator is harmless; a leading UTF-8 byte-order mark is skipped.
    const char* text = static_cast<const char*>(srcData ? srcData : "");
    request.source.assign(text, strnlen(text, srcDataSize));
    if (request.source.rfind("\xEF\xBB\xBF", 0) == 0) request.source.erase(0, 3);

    // The compile runs in the compiler process, so that a source the front end
    // crashes or hangs on fails this call instead of ending the program.
    const std::string program = d3dc::compilerProgramPath();
    d3dc::ProcessOutcome outcome =
        d3dc::runCompilerProcess(program, request, include, d3dc::kCompileTimeLimitMs);
    if (outcome.kind != d3dc::ProcessOutcome::Completed) {
      setMessages(errorMsgs, d3dc::describeFailure(outcome, program, name, d3dc::kCompileTimeLimitMs));
      return E_FAIL;
    }
    const std::string& messages = outcome.result.messages;
    if (!outcome.result.ok) {
      setMessages(errorMsgs, messages.empty() ? name + ": error: compilation failed\n" : messages);
      return E_FAIL;
    }
    const std::vector<uint8_t>& bytes = outcome.result.container;
    // The container must be one its readers accept (a name past the format's
    // length limit, say): better an error now than a shader that never loads.
    d3dc::ShaderContainer check;
    std::string error;
    if (!d3dc::parseShaderContainer(bytes.data(), bytes.size(), check, error)) {
      setMessages(errorMsgs, name + ": error: " + error + "\n");
      return E_FAIL;
    }
    *code = d3dc::Blob::create(bytes.data(), bytes.size());
    if (*code == nullptr) return E_OUTOFMEMORY;
    setMessages(errorMsgs, messages);
    return S_OK;
  } catch (const std::bad_alloc&) {
    if (code != nullptr && *code != nullptr) (*code)->Release(), *code = nullptr;
    return E_OUTOFMEMORY;
  } catch (...) {
    if (code != nullptr && *code != nullptr) (*code)->Release(), *code = nullptr;
    return E_FAIL;
  }
}

STDAPI D3DCreateBlob(SIZE_T size, ID3DBlob** blob) {
  if (blob == nullptr) return E_INVALIDARG;
  *blob = d3dc::Blob::create(nullptr, size);
  return *blob != nullptr ? S_OK : E_OUTOFMEMORY;
}
