/*
 * Turns compile requests, include traffic and results into byte payloads and back, and moves them
 * over a file descriptor as framed messages. Integers and flags are 32-bit little-endian words,
 * and strings and blobs carry a length prefix. No field names or types are written, so each encode
 * must list its fields in the order its decode reads them. A reader remembers its first failure,
 * which lets most fields be read without a check of their own.
 */
#include "compile_wire.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace d3dc::wire {
namespace {

class Writer {
 public:
  Writer& u32(uint32_t v) {
    // Lowest byte first whatever the host's order: 0x01020304 goes out as 04 03 02 01.
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.insert(out.end(), b, b + 4);
    return *this;
  }
  Writer& bytes(const void* data, size_t size) {
    u32(static_cast<uint32_t>(size));
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
    return *this;
  }
  Writer& str(const std::string& s) { return bytes(s.data(), s.size()); }
  std::vector<uint8_t> out;
};

// Bounds-checked cursor over a payload it does not own, so the vector must outlive it. Once ok_ is
// false nothing sets it back, and values read after that are meaningless.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& in) : p_(in.data()), end_(in.data() + in.size()) {}
  uint32_t u32() {
    if (end_ - p_ < 4) return ok_ = false, 0;
    uint32_t v = uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
    p_ += 4;
    return v;
  }
  bool flag() {
    uint32_t v = u32();
    if (v > 1) ok_ = false;
    return v == 1;
  }
  template <class Container>
  void bytes(Container& out) {
    uint32_t size = u32();
    // Compared with the bytes left rather than by advancing p_, which could run past the buffer
    // for a large size.
    if (!ok_ || size > static_cast<size_t>(end_ - p_)) return void(ok_ = false);
    out.assign(p_, p_ + size);
    p_ += size;
  }
  std::string str() {
    std::string s;
    bytes(s);
    return s;
  }
  // Leftover bytes count as failure too, so a payload with extra data is refused.
  bool done() const { return ok_ && p_ == end_; }
  bool ok() const { return ok_; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  bool ok_ = true;
};

bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool readAll(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the stream: a message cut short is a failure.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::vector<uint8_t> encode(const CompileRequest& r) {
  Writer w;
  w.str(r.source).str(r.sourceName).str(r.entryPoint).str(r.target);
  w.u32(static_cast<uint32_t>(r.defines.size()));
  for (const auto& [name, value] : r.defines) w.str(name).str(value);
  w.u32(static_cast<uint32_t>(r.includeMode)).u32(r.optimize).u32(r.rowMajorMatrices).u32(r.warningsAreErrors);
  // A member is not moved implicitly on return; without std::move the whole buffer would be
  // copied.
  return std::move(w.out);
}

bool decode(const std::vector<uint8_t>& payload, CompileRequest& r) {
  Reader in(payload);
  r.source = in.str();
  r.sourceName = in.str();
  r.entryPoint = in.str();
  r.target = in.str();
  uint32_t defines = in.u32();
  r.defines.clear();
  // The count comes from the payload; testing ok() ends the loop at the first missing entry
  // instead of running up to four billion times.
  for (uint32_t i = 0; i < defines && in.ok(); ++i) {
    std::string name = in.str();
    r.defines.emplace_back(name, in.str());
  }
  uint32_t mode = in.u32();
  // Checked before the cast so that includeMode holds a named mode. On any false return the
  // request may be partly filled.
  if (mode > static_cast<uint32_t>(IncludeMode::Handler)) return false;
  r.includeMode = static_cast<IncludeMode>(mode);
  r.optimize = in.flag();
  r.rowMajorMatrices = in.flag();
  r.warningsAreErrors = in.flag();
  return in.done();
}

std::vector<uint8_t> encode(const IncludeOpenMessage& m) {
  Writer w;
  w.u32(m.type).str(m.fileName).u32(m.parentId);
  return std::move(w.out);
}

bool decode(const std::vector<uint8_t>& payload, IncludeOpenMessage& m) {
  Reader in(payload);
  m.type = in.u32();
  m.fileName = in.str();
  m.parentId = in.u32();
  return in.done();
}

std::vector<uint8_t> encode(const IncludeReplyMessage& m) {
  Writer w;
  w.u32(m.opened).u32(m.id).str(m.text);
  return std::move(w.out);
}

bool decode(const std::vector<uint8_t>& payload, IncludeReplyMessage& m) {
  Reader in(payload);
  m.opened = in.flag();
  m.id = in.u32();
  m.text = in.str();
  return in.done();
}

std::vector<uint8_t> encodeId(uint32_t id) { return Writer().u32(id).out; }

bool decodeId(const std::vector<uint8_t>& payload, uint32_t& id) {
  Reader in(payload);
  id = in.u32();
  return in.done();
}

std::vector<uint8_t> encode(const CompileResult& r) {
  Writer w;
  w.u32(r.ok).str(r.messages).bytes(r.container.data(), r.container.size());
  return std::move(w.out);
}

bool decode(const std::vector<uint8_t>& payload, CompileResult& r) {
  Reader in(payload);
  r.ok = in.flag();
  r.messages = in.str();
  in.bytes(r.container);
  return in.done();
}

std::vector<uint8_t> frame(Tag tag, const std::vector<uint8_t>& payload) {
  Writer w;
  // An IncludeClose for id 7 becomes 04 00 00 00, 04 00 00 00, 07 00 00 00: tag, length, payload.
  w.u32(static_cast<uint32_t>(tag)).u32(static_cast<uint32_t>(payload.size()));
  w.out.insert(w.out.end(), payload.begin(), payload.end());
  return std::move(w.out);
}

bool writeMessage(int fd, Tag tag, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> bytes = frame(tag, payload);
  return writeAll(fd, bytes.data(), bytes.size());
}

bool readMessage(int fd, Tag& tag, std::vector<uint8_t>& payload) {
  uint8_t header[8];
  if (!readAll(fd, header, 8)) return false;
  std::vector<uint8_t> h(header, header + 8);
  Reader in(h);
  tag = static_cast<Tag>(in.u32());
  uint32_t size = in.u32();
  // Tested before the resize, so a bad length cannot ask for up to 4 GiB; exactly 256 MiB still
  // passes.
  if (size > kMaxPayload) return false;
  payload.resize(size);
  return readAll(fd, payload.data(), size);
}

}  // namespace d3dc::wire
