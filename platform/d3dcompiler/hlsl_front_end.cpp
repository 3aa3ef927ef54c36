/*
 * Turns one HLSL source into SPIR-V words, a list of the resources it declares, and messages in
 * the "file(line): severity: text" form. compileHlslToSpirv drives glslang through parsing,
 * linking, resource collection, input/output mapping and code generation, in that order, and stops
 * at the first step that fails. During parsing glslang calls back into IncludeAdapter, which
 * serves #include from a handler or from disk and keeps the text reachable until glslang releases
 * it. The parse and link logs both pass through rewriteCompilerLog. One process-wide mutex is held
 * from before the shader object exists until the function returns.
 */
#include "hlsl_front_end.h"

#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace d3dc {
namespace {

// glslang keeps process-wide tables; it is initialised once and, to keep its
// shared state out of harm's way, used by one compile at a time.
std::mutex& compilerMutex() {
  // A function-local static is constructed on first use, and the language makes that construction
  // thread-safe, so callers need no set-up order.
  static std::mutex mutex;
  return mutex;
}

void initialiseGlslangOnce() {
  static std::once_flag once;
  std::call_once(once, [] { glslang::InitializeProcess(); });
}

EShLanguage stageOf(ShaderKind kind) {
  switch (kind) {
    case ShaderKind::Vertex: return EShLangVertex;
    case ShaderKind::Geometry: return EShLangGeometry;
    case ShaderKind::Pixel: return EShLangFragment;
  }
  return EShLangVertex;
}

// The trailing slash is kept so that a relative name can be appended directly: "lib/a.hlsl" gives
// "lib/", and "a.hlsl" gives an empty string, which leaves the name relative to the working
// directory.
std::string directoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// #include through the caller's ID3DInclude, or from disk relative to the
// including file for D3D_COMPILE_STANDARD_FILE_INCLUDE.
class IncludeAdapter : public glslang::TShader::Includer {
 public:
  // The pointer has three meanings: null (no includes), the D3D_COMPILE_STANDARD_FILE_INCLUDE
  // marker (read from disk), or a real handler. The marker is not an object, so no method may be
  // called through it; open() tests for it before it reaches the handler path.
  explicit IncludeAdapter(ID3DInclude* include) : include_(include) {}

  IncludeResult* includeLocal(const char* headerName, const char* includerName, size_t) override {
    return open(D3D_INCLUDE_LOCAL, headerName, includerName);
  }
  IncludeResult* includeSystem(const char* headerName, const char* includerName, size_t) override {
    return open(D3D_INCLUDE_SYSTEM, headerName, includerName);
  }
  void releaseInclude(IncludeResult* result) override {
    if (result == nullptr) return;
    auto* held = static_cast<Held*>(result->userData);
    // fromHandler is set only on the handler path of open(), so failures and disk files skip
    // Close, and the marker value is not dereferenced here.
    if (held->fromHandler && include_ != nullptr) {
      include_->Close(result->headerData);
      // Entries are matched by text pointer, not by name, because the same name may since have
      // been opened again with other text. Dropping them keeps a closed pointer from being handed
      // out later as a parent.
      for (auto it = openedText_.begin(); it != openedText_.end();)
        it = it->second == result->headerData ? openedText_.erase(it) : std::next(it);
    }
    delete held;
    delete result;
  }

 private:
  // Travels in the result's userData, so that releaseInclude can free the text together with the
  // result. IncludeResult stores only a pointer to the characters, so this object must outlive it.
  struct Held {
    bool fromHandler = false;
    std::string text;  // file contents, or the failure message
  };

  // An empty header name is how glslang recognises a failed include; it then takes the data as the
  // error text.
  IncludeResult* fail(const std::string& message) {
    auto* held = new Held;
    held->text = message;
    return new IncludeResult("", held->text.data(), held->text.size(), held);
  }

  IncludeResult* open(D3D_INCLUDE_TYPE type, const char* headerName, const char* includerName) {
    if (include_ == nullptr) return fail(std::string("cannot open '") + headerName + "': no include handler");
    if (include_ == D3D_COMPILE_STANDARD_FILE_INCLUDE) {
      std::string path = headerName;
      // Both include types resolve the same way here. With includer "lib/a.hlsli", the name
      // "b.hlsli" becomes "lib/b.hlsli", while a name starting with '/' is used unchanged.
      if (!path.empty() && path[0] != '/') path = directoryOf(includerName ? includerName : "") + path;
      std::ifstream file(path, std::ios::binary);
      if (!file) return fail("cannot open include file '" + path + "'");
      auto* held = new Held;
      held->text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      // The resolved path, not the name as written, becomes the header name. glslang passes it
      // back as includerName for nested includes, which directoryOf needs to find their directory.
      return new IncludeResult(path, held->text.data(), held->text.size(), held);
    }
    // The handler is told which file asks: the parent's text, null for the main source.
    LPCVOID parent = nullptr;
    if (includerName != nullptr) {
      auto it = openedText_.find(includerName);
      if (it != openedText_.end()) parent = it->second;
    }
    LPCVOID data = nullptr;
    UINT bytes = 0;
    // A success code with null data also counts as failure, since there would be no text to hand
    // to glslang.
    if (FAILED(include_->Open(type, headerName, parent, &data, &bytes)) || data == nullptr)
      return fail(std::string("cannot open include file '") + headerName + "'");
    auto* held = new Held;
    held->fromHandler = true;
    openedText_[headerName] = data;
    // The handler's buffer is passed on without a copy, so it has to stay valid until
    // releaseInclude calls Close. The name given here is also the key under which a nested include
    // looks up its parent.
    return new IncludeResult(headerName, static_cast<const char*>(data), bytes, held);
  }

  ID3DInclude* include_;
  std::map<std::string, LPCVOID> openedText_;
};

std::string buildPreamble(const HlslSource& source) {
  std::string preamble;
  if (source.rowMajorMatrices) preamble += "#pragma pack_matrix(row_major)\n";
  // Defines are written in the caller's order and duplicates are not merged. The pair {"N", "4"}
  // becomes "#define N 4"; an empty value leaves a macro that expands to nothing.
  for (const auto& [name, value] : source.defines) preamble += "#define " + name + " " + value + "\n";
  return preamble;
}

// The uniform resources the source declares, from the linker objects of the
// syntax tree (before any automatic binding assignment).
bool collectResources(const glslang::TIntermediate& intermediate, std::vector<DeclaredResource>& out,
                      std::string& error) {
  glslang::TIntermAggregate* root = intermediate.getTreeRoot() ? intermediate.getTreeRoot()->getAsAggregate() : nullptr;
  // No syntax tree means nothing was declared, which counts as success with an empty list.
  if (root == nullptr) return true;
  for (TIntermNode* child : root->getSequence()) {
    glslang::TIntermAggregate* objects = child->getAsAggregate();
    if (objects == nullptr || objects->getOp() != glslang::EOpLinkerObjects) continue;
    for (TIntermNode* node : objects->getSequence()) {
      glslang::TIntermSymbol* symbol = node->getAsSymbolNode();
      if (symbol == nullptr) continue;
      const glslang::TType& type = symbol->getType();
      const glslang::TQualifier& qualifier = type.getQualifier();
      // Buffer storage is let through only so that it can be rejected below with a message that
      // names the resource, instead of being silently left out.
      if (qualifier.storage != glslang::EvqUniform && qualifier.storage != glslang::EvqBuffer) continue;
      DeclaredResource resource;
      resource.declarationOrder = symbol->getId();
      if (type.getBasicType() == glslang::EbtBlock) {
        resource.name = type.getTypeName().c_str();
        if (qualifier.storage == glslang::EvqBuffer) {
          error = "resource '" + resource.name + "': buffer resources are not supported";
          return false;
        }
        resource.kind = ResourceKind::ConstantBuffer;
      } else if (type.getBasicType() == glslang::EbtSampler) {
        resource.name = symbol->getName().c_str();
        const glslang::TSampler& sampler = type.getSampler();
        // The order of these tests decides the message: a typed read-write buffer is both an image
        // and a buffer, and is reported as an unordered-access resource because the image test
        // comes first.
        if (sampler.isPureSampler()) {
          resource.kind = ResourceKind::Sampler;
        } else if (sampler.isImage()) {
          error = "resource '" + resource.name + "': unordered-access resources are not supported";
          return false;
        } else if (sampler.isBuffer()) {
          error = "resource '" + resource.name + "': buffer resources are not supported";
          return false;
        } else {
          resource.kind = ResourceKind::Texture;
        }
      } else {
        continue;  // a loose uniform: glslang has already put it in the global block
      }
      if (type.isArray()) {
        if (type.isUnsizedArray()) {
          error = "resource '" + resource.name + "': unsized resource arrays are not supported";
          return false;
        }
        // Array dimensions are multiplied together, so a [2][3] array takes 6 consecutive
        // registers.
        resource.count = static_cast<uint32_t>(type.getCumulativeArraySize());
      }
      if (qualifier.hasSet() && qualifier.layoutSet != 0) {
        error = "resource '" + resource.name + "': register spaces other than space0 are not supported";
        return false;
      }
      // Without a binding in the source, explicitSlot stays at -1 and the register is left for
      // assignRegisters to choose.
      if (qualifier.hasBinding()) resource.explicitSlot = static_cast<int>(qualifier.layoutBinding);
      out.push_back(std::move(resource));
    }
  }
  return true;
}

}  // namespace

// The two flags are only ever raised here, not cleared, so a caller can pass the same ones for
// several logs and collect the outcome of all of them.
std::string rewriteCompilerLog(const std::string& log, const std::string& sourceName, bool& hasErrors,
                               bool& hasWarnings) {
  std::string out;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    if (line.empty()) continue;
    std::string severity;
    std::string rest;
    if (line.rfind("ERROR: ", 0) == 0) {
      severity = "error";
      rest = line.substr(7);
    } else if (line.rfind("WARNING: ", 0) == 0) {
      severity = "warning";
      rest = line.substr(9);
    } else {
      // Continuation text or notes: kept as they are.
      out += line + "\n";
      continue;
    }
    // "name:line: text" or "0:line: text"; the location is the first ":digits: ".
    std::string file = sourceName;
    std::string location;
    size_t colon = rest.find(':');
    // Colons not followed by digits and ": " are skipped, so a path may contain some itself.
    // "C:/a.hlsl:12: text" fails at the first colon and matches at the second, giving file
    // "C:/a.hlsl", location "12" and the rest "text".
    while (colon != std::string::npos) {
      size_t digitsEnd = colon + 1;
      while (digitsEnd < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digitsEnd]))) ++digitsEnd;
      if (digitsEnd > colon + 1 && rest.compare(digitsEnd, 2, ": ") == 0) {
        std::string name = rest.substr(0, colon);
        // A purely numeric name is glslang's index of the source string, not a file, so "0:12:
        // text" is reported under sourceName.
        bool numbered = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
        if (!numbered && !name.empty()) file = name;
        location = rest.substr(colon + 1, digitsEnd - colon - 1);
        rest = rest.substr(digitsEnd + 2);
        break;
      }
      colon = rest.find(':', colon + 1);
    }
    // The summary carries no location, which tells it from a located message that happens to
    // contain the same words. It still raises hasErrors before being dropped.
    if (location.empty() && rest.find("compilation errors") != std::string::npos) {
      if (severity == "error") hasErrors = true;
      continue;  // glslang's summary line
    }
    if (severity == "error") hasErrors = true;
    if (severity == "warning") hasWarnings = true;
    if (location.empty())
      out += file + ": " + severity + ": " + rest + "\n";
    else
      out += file + "(" + location + "): " + severity + ": " + rest + "\n";
  }
  return out;
}

bool compileHlslToSpirv(const HlslSource& source, FrontEndOutput& output) {
  initialiseGlslangOnce();
  std::lock_guard<std::mutex> lock(compilerMutex());

  const EShLanguage stage = stageOf(source.kind);
  glslang::TShader shader(stage);
  const char* text = source.text;
  const int length = static_cast<int>(source.size);
  const char* name = source.sourceName.c_str();
  // glslang keeps these pointers instead of copying the strings, so text, length, name and the
  // preamble below must stay alive until parsing is done. The explicit length means the text needs
  // no terminator.
  shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
  std::string preamble = buildPreamble(source);
  shader.setPreamble(preamble.c_str());
  shader.setEntryPoint(source.entryPoint.c_str());
  shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  shader.setEnvTargetHlslFunctionality1();  // keeps the semantic names for reflection
  shader.setHlslIoMapping(true);
  shader.setAutoMapLocations(true);

  // EShMsgHlslOffsets lays out constant buffers by HLSL packing: in { float a; float3 b; } b sits
  // at offset 4, where GLSL's rules would move it to 16.
  const EShMessages messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules |
                                                        EShMsgReadHlsl | EShMsgHlslOffsets);
  IncludeAdapter includer(source.include);
  bool hasErrors = false;
  bool parsed = shader.parse(GetDefaultResources(), 100, false, messages, includer);
  output.messages = rewriteCompilerLog(shader.getInfoLog(), source.sourceName, hasErrors, output.hasWarnings);
  if (!parsed) {
    if (output.messages.empty()) output.messages = source.sourceName + ": error: compilation failed\n";
    return false;
  }
  // Parsing can succeed although no function has the requested name, so this needs its own check.
  if (shader.getIntermediate() == nullptr || shader.getIntermediate()->getNumEntryPoints() == 0) {
    output.messages += source.sourceName + ": error: entry point '" + source.entryPoint + "' not found\n";
    return false;
  }

  // Declared after the shader so that it is destroyed first; glslang requires a program to go
  // before the shaders linked into it.
  glslang::TProgram program;
  program.addShader(&shader);
  bool linked = program.link(messages);
  output.messages += rewriteCompilerLog(program.getInfoLog(), source.sourceName, hasErrors, output.hasWarnings);
  if (!linked) {
    if (output.messages.empty()) output.messages = source.sourceName + ": error: link failed\n";
    return false;
  }
  const glslang::TIntermediate* intermediate = program.getIntermediate(stage);
  std::string error;
  // This has to run before mapIO, because a binding filled in by mapping could no longer be told
  // from one written in the source.
  if (intermediate == nullptr || !collectResources(*intermediate, output.resources, error)) {
    output.messages += source.sourceName + ": error: " + (error.empty() ? "no code generated" : error) + "\n";
    return false;
  }
  if (!program.mapIO()) {
    output.messages += source.sourceName + ": error: input/output mapping failed\n";
    return false;
  }

  glslang::SpvOptions options;
  options.disableOptimizer = true;  // the shader compiler runs its own passes after reflection
  options.validate = false;
  spv::SpvBuildLogger logger;
  std::vector<unsigned int> words;
  glslang::GlslangToSpv(*intermediate, words, &logger, &options);
  std::string spvMessages = logger.getAllMessages();
  // An empty word list is the sign of failure; the generator's messages are reported only then.
  if (words.empty()) {
    output.messages += source.sourceName + ": error: SPIR-V generation failed: " + spvMessages + "\n";
    return false;
  }
  output.spirv.assign(words.begin(), words.end());
  return true;
}

}  // namespace d3dc
