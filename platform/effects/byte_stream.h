// Little-endian writer and bounds-checked reader for the effect format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fx {

class ByteWriter {
 public:
  void u32(uint32_t v) { append(&v, 4); }
  void i32(int32_t v) { append(&v, 4); }
  void f32(float v) { append(&v, 4); }
  void bytes(const void* data, size_t size) {
    append(data, size);
    while (out_.size() % 4) out_.push_back(0);
  }
  void str(const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    bytes(s.data(), s.size());
  }
  std::vector<uint8_t>& buffer() { return out_; }

  // One field of a record, for code that reads and writes with one function.
  void field(uint32_t& v) { u32(v); }
  void field(int32_t& v) { i32(v); }
  void field(float& v) { f32(v); }

 private:
  void append(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    out_.insert(out_.end(), p, p + size);
  }
  std::vector<uint8_t> out_;
};

// Every read checks the remaining length; after the first failure all reads
// fail, so a parser can read a whole record and test ok() once.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

  bool ok() const { return ok_; }
  size_t remaining() const { return ok_ ? static_cast<size_t>(end_ - p_) : 0; }
  void fail() { ok_ = false; }

  uint32_t u32() {
    uint32_t v = 0;
    read(&v, 4);
    return v;
  }
  int32_t i32() {
    int32_t v = 0;
    read(&v, 4);
    return v;
  }
  float f32() {
    float v = 0;
    read(&v, 4);
    return v;
  }
  void field(uint32_t& v) { v = u32(); }
  void field(int32_t& v) { v = i32(); }
  void field(float& v) { v = f32(); }

  // A length-prefixed byte block, padded to 4 bytes.
  bool bytes(std::vector<uint8_t>& out, size_t maxSize) {
    uint32_t size = u32();
    if (!ok_ || size > maxSize || padded(size) > remaining()) return fail(), false;
    out.assign(p_, p_ + size);
    p_ += padded(size);
    return true;
  }
  bool str(std::string& out, size_t maxLength) {
    uint32_t size = u32();
    if (!ok_ || size > maxLength || padded(size) > remaining()) return fail(), false;
    out.assign(reinterpret_cast<const char*>(p_), size);
    p_ += padded(size);
    return true;
  }
  // A count of records each at least minRecordSize bytes long.
  uint32_t count(size_t minRecordSize) {
    uint32_t n = u32();
    if (ok_ && n > remaining() / minRecordSize) fail();
    return ok_ ? n : 0;
  }

 private:
  static size_t padded(size_t size) { return (size + 3) & ~size_t(3); }
  void read(void* out, size_t size) {
    if (!ok_ || static_cast<size_t>(end_ - p_) < size) {
      ok_ = false;
      return;
    }
    std::memcpy(out, p_, size);
    p_ += size;
  }
  const uint8_t* p_;
  const uint8_t* end_;
  bool ok_ = true;
};

}  // namespace fx
