// What D3DCompile and the compiler process say to each other over their socket:
// framed messages (tag, length, payload) and the encodings of their payloads.
// Internal to the shader compiler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace d3dc::wire {

enum class Tag : uint32_t {
  Request = 1,       // to the compiler: one compile (CompileRequest)
  IncludeOpen = 2,   // from the compiler: open an include file (IncludeOpenMessage)
  IncludeReply = 3,  // to the compiler: the file's text, or a failure (IncludeReplyMessage)
  IncludeClose = 4,  // from the compiler: the file with this id is no longer needed
  Result = 5,        // from the compiler: the outcome, its last message (CompileResult)
};

// How #include is served: not at all, from disk by the compiler itself, or by
// the caller's handler through IncludeOpen / IncludeClose.
enum class IncludeMode : uint32_t { None = 0, StandardFile = 1, Handler = 2 };

struct CompileRequest {
  std::string source;
  std::string sourceName;
  std::string entryPoint;
  std::string target;
  std::vector<std::pair<std::string, std::string>> defines;
  IncludeMode includeMode = IncludeMode::None;
  bool optimize = true;
  bool rowMajorMatrices = false;
  bool warningsAreErrors = false;
};

struct IncludeOpenMessage {
  uint32_t type = 0;      // D3D_INCLUDE_TYPE
  std::string fileName;
  uint32_t parentId = 0;  // 0: the main source; otherwise the id of an open include
};

struct IncludeReplyMessage {
  bool opened = false;
  uint32_t id = 0;  // names the file in IncludeOpen.parentId and IncludeClose
  std::string text;
};

struct CompileResult {
  bool ok = false;
  std::string messages;
  std::vector<uint8_t> container;  // the serialised shader container when ok
};

// Payload encodings; decode returns false for a payload that does not hold
// exactly one well-formed value.
std::vector<uint8_t> encode(const CompileRequest& request);
std::vector<uint8_t> encode(const IncludeOpenMessage& message);
std::vector<uint8_t> encode(const IncludeReplyMessage& message);
std::vector<uint8_t> encodeId(uint32_t id);
std::vector<uint8_t> encode(const CompileResult& result);
bool decode(const std::vector<uint8_t>& payload, CompileRequest& request);
bool decode(const std::vector<uint8_t>& payload, IncludeOpenMessage& message);
bool decode(const std::vector<uint8_t>& payload, IncludeReplyMessage& message);
bool decodeId(const std::vector<uint8_t>& payload, uint32_t& id);
bool decode(const std::vector<uint8_t>& payload, CompileResult& result);

// One message: 4 bytes tag, 4 bytes payload length, the payload.
std::vector<uint8_t> frame(Tag tag, const std::vector<uint8_t>& payload);

// The largest payload either side accepts (sources and containers are far smaller).
constexpr uint32_t kMaxPayload = 256u << 20;

// Blocking whole-message I/O on a file descriptor, for the compiler process's
// side (the caller's side reads with a time limit, see compiler_process.cpp).
bool writeMessage(int fd, Tag tag, const std::vector<uint8_t>& payload);
bool readMessage(int fd, Tag& tag, std::vector<uint8_t>& payload);

}  // namespace d3dc::wire
