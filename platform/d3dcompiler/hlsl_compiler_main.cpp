// The compiler process: one compile per run, so that whatever the HLSL front end
// does with a source (a crash, an abort, a hang) ends this process, not the
// program that asked.  D3DCompile starts it with one end of a socket as standard
// input and output (compile_wire.h); see README.md.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "compile_hlsl.h"
#include "compile_wire.h"

namespace {

using namespace d3dc;

// The caller's include handler, reached through the socket: each file the
// front end opens gets an id from the caller, by which it names the file as a
// parent and closes it.
class RemoteInclude final : public ID3DInclude {
 public:
  explicit RemoteInclude(int channel) : channel_(channel) {}

  HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE type, LPCSTR fileName, LPCVOID parentData, LPCVOID* data,
                                 UINT* bytes) override {
    wire::IncludeOpenMessage open;
    open.type = static_cast<uint32_t>(type);
    open.fileName = fileName != nullptr ? fileName : "";
    auto parent = ids_.find(parentData);
    open.parentId = parent != ids_.end() ? parent->second : 0;
    wire::Tag tag;
    std::vector<uint8_t> payload;
    wire::IncludeReplyMessage reply;
    if (!wire::writeMessage(channel_, wire::Tag::IncludeOpen, wire::encode(open)) ||
        !wire::readMessage(channel_, tag, payload) || tag != wire::Tag::IncludeReply ||
        !wire::decode(payload, reply))
      _exit(3);  // the caller is gone or confused: nothing sensible is left to do
    if (!reply.opened) return E_FAIL;
    std::string& text = texts_[reply.id];
    text = std::move(reply.text);
    ids_[text.data()] = reply.id;
    *data = text.data();
    *bytes = static_cast<UINT>(text.size());
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Close(LPCVOID data) override {
    auto it = ids_.find(data);
    if (it == ids_.end()) return E_FAIL;
    wire::writeMessage(channel_, wire::Tag::IncludeClose, wire::encodeId(it->second));
    texts_.erase(it->second);
    ids_.erase(it);
    return S_OK;
  }

 private:
  int channel_;
  std::map<uint32_t, std::string> texts_;
  std::map<LPCVOID, uint32_t> ids_;
};

}  // namespace

int main() {
  // The socket moves off standard input and output, which then point where
  // nothing can corrupt the messages: anything printed goes to standard error.
  const int channel = fcntl(0, F_DUPFD_CLOEXEC, 3);
  if (channel < 0) return 2;
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, 0) < 0 || dup2(2, 1) < 0) return 2;

  wire::Tag tag;
  std::vector<uint8_t> payload;
  wire::CompileRequest request;
  if (!wire::readMessage(channel, tag, payload) || tag != wire::Tag::Request || !wire::decode(payload, request)) {
    std::fprintf(stderr, "hlsl_compiler: no compile request on standard input\n");
    return 2;
  }

  CompileOptions options;
  options.sourceName = request.sourceName;
  options.defines = request.defines;
  options.optimize = request.optimize;
  options.rowMajorMatrices = request.rowMajorMatrices;
  options.warningsAreErrors = request.warningsAreErrors;
  RemoteInclude remote(channel);
  if (request.includeMode == wire::IncludeMode::StandardFile) options.include = D3D_COMPILE_STANDARD_FILE_INCLUDE;
  if (request.includeMode == wire::IncludeMode::Handler) options.include = &remote;

  wire::CompileResult result;
  ShaderContainer container;
  result.ok = compileHlsl(request.source, request.entryPoint, request.target, container, result.messages, options);
  if (result.ok) result.container = serializeShaderContainer(container);
  return wire::writeMessage(channel, wire::Tag::Result, wire::encode(result)) ? 0 : 3;
}
