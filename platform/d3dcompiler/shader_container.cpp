// The compiled-shader container (format: CONTAINER.md).
#include "shader_container.h"

#include <array>
#include <cstring>
#include <limits>

namespace d3dc {
namespace {

// The first character ends up in the lowest byte, so put32 stores the four letters in reading
// order. Casting through uint8_t stops a negative char from spreading its sign bits into the other
// bytes.
constexpr uint32_t fourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

constexpr uint32_t kMagic = fourCC('Q', 'S', 'H', 'C');
constexpr uint32_t kVersion = 1;
// Six 32-bit fields: magic at 0, version at 4, total size at 8, checksum at 12, section count at
// 16 and a reserved zero at 20.
constexpr uint32_t kHeaderSize = 24;
constexpr uint32_t kChecksumStart = 16;  // the checksum covers everything after itself
// Tag, offset from the start of the container, and length in bytes, 32 bits each.
constexpr uint32_t kSectionEntrySize = 12;
constexpr uint32_t kReflectionTag = fourCC('R', 'E', 'F', 'L');
constexpr uint32_t kSpirvTag = fourCC('S', 'P', 'R', 'V');

// The reader enforces these limits. Serialising does not test them, so the caller has to stay
// within them for the result to parse again.
constexpr uint32_t kMaxString = 1024;
constexpr uint32_t kMaxSignatureElements = 64;
constexpr uint32_t kMaxConstantBuffers = 14;
constexpr uint32_t kMaxMembers = 16384;  // one per 32-bit value of the largest buffer
constexpr uint32_t kMaxResources = 14 + 128 + 16;
constexpr uint32_t kMaxConstantBufferBytes = 65536;
constexpr uint32_t kMaxGeometryVertices = 1024;
constexpr uint32_t kSpirvMagic = 0x07230203;

constexpr std::array<uint32_t, 256> makeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Eight steps of the bit-reflected CRC-32, one per bit of the index. For index 128, seven
    // plain shifts leave 1 and the eighth step yields 0xEDB88320, which is that entry.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

// The common CRC-32 with initial and final inversion. Empty input gives 0.
uint32_t crc32(const uint8_t* data, size_t size) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = kCrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Builds the reflection section as little-endian words. Every write ends on a multiple of four
// bytes, which keeps the section length valid for parseShaderContainer.
class Writer {
 public:
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // The length counts only the real characters, not the zero padding. "abc" takes 4 + 3 + 1 = 8
  // bytes, and "main" also takes 8 with no padding. Reader::str relies on the same rounding.
  void str(const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    while (bytes.size() % 4) bytes.push_back(0);
  }
  std::vector<uint8_t> bytes;
};

// Bounds-checked reading; the first failure sticks and names what was bad.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool u32(uint32_t& v, const char* what) {
    // pos_ never passes size_, so the subtraction cannot wrap. After a failure ok_ blocks further
    // reads, which lets callers chain reads with || and test once.
    if (!ok_ || size_ - pos_ < 4) return fail(std::string("truncated at ") + what);
    v = uint32_t(data_[pos_]) | uint32_t(data_[pos_ + 1]) << 8 | uint32_t(data_[pos_ + 2]) << 16 |
        uint32_t(data_[pos_ + 3]) << 24;
    pos_ += 4;
    return true;
  }
  // Both bounds are inclusive. On a range failure v already holds the rejected number, so callers
  // must not use it.
  bool value(uint32_t& v, uint32_t min, uint32_t max, const char* what) {
    if (!u32(v, what)) return false;
    if (v < min || v > max) return fail(std::string("bad ") + what + " " + std::to_string(v));
    return true;
  }
  bool flag(bool& b, const char* what) {
    uint32_t v;
    if (!value(v, 0, 1, what)) return false;
    b = v != 0;
    return true;
  }
  bool str(std::string& s, const char* what, bool allowEmpty = false) {
    uint32_t length;
    if (!u32(length, what)) return false;
    // Checked before rounding up, so length + 3 cannot overflow for a huge length.
    if (length > kMaxString || (length == 0 && !allowEmpty)) return fail(std::string("bad length of ") + what);
    // Rounds up to a multiple of four: 5 becomes 8, 8 stays 8, 0 stays 0.
    uint32_t padded = (length + 3) / 4 * 4;
    if (size_ - pos_ < padded) return fail(std::string("truncated at ") + what);
    s.assign(reinterpret_cast<const char*>(data_ + pos_), length);
    if (s.find('\0') != std::string::npos) return fail(std::string("NUL inside ") + what);
    // Nonzero padding is refused, so the bytes after a string cannot carry unnoticed data.
    for (uint32_t i = length; i < padded; ++i)
      if (data_[pos_ + i] != 0) return fail(std::string("bad padding after ") + what);
    pos_ += padded;
    return true;
  }
  // Returns false so that callers can write return r.fail(...). A later message never replaces the
  // first one.
  bool fail(const std::string& message) {
    if (ok_) error_ = message;
    ok_ = false;
    return false;
  }
  bool atEnd() const { return pos_ == size_; }
  const std::string& error() const { return error_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
  std::string error_;
};

void writeSignature(Writer& w, const std::vector<SignatureElement>& elements) {
  w.u32(static_cast<uint32_t>(elements.size()));
  for (const SignatureElement& e : elements) {
    w.str(e.semanticName);
    w.u32(e.semanticIndex);
    w.u32(e.components);
    // A location of -1 is stored as 0xFFFFFFFF, and readSignature casts it back to -1.
    w.u32(static_cast<uint32_t>(e.location));
    w.u32(e.systemValue ? 1 : 0);
  }
}

// The order of these writes is the format: readReflection reads the same fields in the same order,
// with each list preceded by its count. A field added here must be added there too, and it changes
// what kVersion stands for.
std::vector<uint8_t> writeReflection(const ShaderReflection& r) {
  Writer w;
  w.u32(static_cast<uint32_t>(r.kind));
  w.str(r.entryPoint);
  w.u32(r.maxVertexCount);
  writeSignature(w, r.inputs);
  writeSignature(w, r.outputs);
  w.u32(static_cast<uint32_t>(r.constantBuffers.size()));
  for (const ConstantBuffer& cb : r.constantBuffers) {
    w.str(cb.name);
    w.u32(cb.slot);
    w.u32(cb.size);
    w.u32(static_cast<uint32_t>(cb.members.size()));
    for (const ConstantBufferMember& m : cb.members) {
      w.str(m.name);
      w.u32(m.offset);
      w.u32(m.size);
      w.u32(static_cast<uint32_t>(m.type));
      w.u32(m.rows);
      w.u32(m.columns);
      w.u32(m.arrayCount);
      w.u32(m.matrixStride);
      w.u32(m.rowMajor ? 1 : 0);
    }
  }
  w.u32(static_cast<uint32_t>(r.resources.size()));
  for (const ResourceBinding& b : r.resources) {
    w.str(b.name);
    w.u32(static_cast<uint32_t>(b.kind));
    w.u32(b.slot);
    w.u32(b.count);
  }
  // bytes is a member of w, so without the move the return would copy the vector.
  return std::move(w.bytes);
}

bool readSignature(Reader& r, std::vector<SignatureElement>& elements) {
  uint32_t count;
  // The count is bounded before the resize, so a corrupt number cannot cause a huge allocation.
  // The other lists below follow the same rule.
  if (!r.value(count, 0, kMaxSignatureElements, "signature element count")) return false;
  elements.resize(count);
  for (SignatureElement& e : elements) {
    uint32_t location;
    if (!r.str(e.semanticName, "semantic name") || !r.value(e.semanticIndex, 0, 0xFFFF, "semantic index") ||
        !r.value(e.components, 1, 4, "component count") || !r.u32(location, "location") ||
        !r.flag(e.systemValue, "system-value flag"))
      return false;
    e.location = static_cast<int32_t>(location);
    if (e.location < -1 || e.location > 63) return r.fail("bad location " + std::to_string(e.location));
  }
  return true;
}

// These numbers match registerLimit in register_binding.cpp and must change together with it, or
// valid slots would be refused on reading.
uint32_t slotLimit(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::ConstantBuffer: return 14;
    case ResourceKind::Texture: return 128;
    case ResourceKind::Sampler: return 16;
  }
  return 0;
}

// Fills out as it goes, so a failure leaves it partly written. parseShaderContainer therefore
// hands it a temporary.
bool readReflection(Reader& r, ShaderReflection& out) {
  uint32_t kind;
  if (!r.value(kind, 0, 2, "shader kind")) return false;
  out.kind = static_cast<ShaderKind>(kind);
  if (!r.str(out.entryPoint, "entry point") || !r.u32(out.maxVertexCount, "maxvertexcount")) return false;
  const bool geometry = out.kind == ShaderKind::Geometry;
  // A geometry shader needs 1 to 1024 vertices; the other kinds must store exactly 0.
  if (geometry ? (out.maxVertexCount == 0 || out.maxVertexCount > kMaxGeometryVertices) : out.maxVertexCount != 0)
    return r.fail("bad maxvertexcount " + std::to_string(out.maxVertexCount));
  if (!readSignature(r, out.inputs) || !readSignature(r, out.outputs)) return false;

  uint32_t count;
  if (!r.value(count, 0, kMaxConstantBuffers, "constant buffer count")) return false;
  out.constantBuffers.resize(count);
  for (ConstantBuffer& cb : out.constantBuffers) {
    uint32_t members;
    if (!r.str(cb.name, "constant buffer name") || !r.value(cb.slot, 0, 13, "constant buffer slot") ||
        !r.value(cb.size, 0, kMaxConstantBufferBytes, "constant buffer size") ||
        !r.value(members, 0, kMaxMembers, "member count"))
      return false;
    if (cb.size % 16 != 0) return r.fail("constant buffer size " + std::to_string(cb.size) + " is not a multiple of 16");
    cb.members.resize(members);
    for (ConstantBufferMember& m : cb.members) {
      uint32_t type;
      // Members are the one place where an empty name is accepted.
      if (!r.str(m.name, "member name", true) || !r.u32(m.offset, "member offset") ||
          !r.value(m.size, 1, kMaxConstantBufferBytes, "member size") || !r.value(type, 0, 4, "member type") ||
          !r.value(m.rows, 1, 4, "member rows") || !r.value(m.columns, 1, 4, "member columns") ||
          !r.value(m.arrayCount, 0, kMaxConstantBufferBytes / 4, "member array count") ||
          !r.value(m.matrixStride, 0, 64, "matrix stride") || !r.flag(m.rowMajor, "row-major flag"))
        return false;
      m.type = static_cast<ScalarType>(type);
      // Comparing with the space left avoids an overflowing sum. In a 64-byte buffer, a 32-byte
      // member at offset 48 has only 16 bytes left and is refused.
      if (m.offset > cb.size || m.size > cb.size - m.offset)
        return r.fail("member '" + m.name + "' lies outside its constant buffer");
    }
  }
  if (!r.value(count, 0, kMaxResources, "resource count")) return false;
  out.resources.resize(count);
  for (ResourceBinding& b : out.resources) {
    uint32_t resourceKind;
    if (!r.str(b.name, "resource name") || !r.value(resourceKind, 0, 2, "resource kind") ||
        !r.u32(b.slot, "resource slot") || !r.value(b.count, 1, 128, "resource count"))
      return false;
    b.kind = static_cast<ResourceKind>(resourceKind);
    uint32_t limit = slotLimit(b.kind);
    // The whole array must fit in its class: ten textures from t120 need more than the eight
    // registers left below 128.
    if (b.slot >= limit || b.count > limit - b.slot) return r.fail("resource '" + b.name + "' has a bad slot");
  }
  if (!r.atEnd()) return r.fail("extra bytes after the reflection");
  return true;
}

// No bounds check: the caller must have sized the vector to hold at + 4 bytes.
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Assembles the word byte by byte, so neither the host's byte order nor the pointer's alignment
// matters. Four readable bytes are required.
uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

std::vector<uint8_t> serializeShaderContainer(const ShaderContainer& container) {
  std::vector<uint8_t> reflection = writeReflection(container.reflection);
  const uint32_t sections = 2;
  // 24 + 2 * 12 = 48, so the reflection starts at byte 48. If it takes 100 bytes, the SPIR-V
  // starts at 148.
  const uint32_t reflectionOffset = kHeaderSize + sections * kSectionEntrySize;
  const uint32_t spirvOffset = reflectionOffset + static_cast<uint32_t>(reflection.size());
  const uint32_t spirvSize = static_cast<uint32_t>(container.spirv.size() * 4);
  std::vector<uint8_t> bytes(spirvOffset + spirvSize);
  put32(bytes, 0, kMagic);
  put32(bytes, 4, kVersion);
  put32(bytes, 8, static_cast<uint32_t>(bytes.size()));
  put32(bytes, 16, sections);
  put32(bytes, 20, 0);
  put32(bytes, kHeaderSize + 0, kReflectionTag);
  put32(bytes, kHeaderSize + 4, reflectionOffset);
  put32(bytes, kHeaderSize + 8, static_cast<uint32_t>(reflection.size()));
  put32(bytes, kHeaderSize + 12, kSpirvTag);
  put32(bytes, kHeaderSize + 16, spirvOffset);
  put32(bytes, kHeaderSize + 20, spirvSize);
  std::memcpy(bytes.data() + reflectionOffset, reflection.data(), reflection.size());
  for (size_t i = 0; i < container.spirv.size(); ++i) put32(bytes, spirvOffset + 4 * i, container.spirv[i]);
  // Comes last because the checksum covers the section table and both sections, which must be
  // final by now.
  put32(bytes, 12, crc32(bytes.data() + kChecksumStart, bytes.size() - kChecksumStart));
  return bytes;
}

// Checks go from the outside in, each making the next reads possible. The result is built aside
// and moved into out at the end, so a rejected input leaves out untouched.
bool parseShaderContainer(const void* data, size_t size, ShaderContainer& out, std::string& error) {
  auto reject = [&](const std::string& message) {
    error = "shader container: " + message;
    return false;
  };
  if (data == nullptr) return reject("no data");
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // Lets the header fields be read below without further size checks.
  if (size < kHeaderSize) return reject("truncated header");
  if (get32(bytes) != kMagic) return reject("not a compiled shader (bad magic)");
  if (get32(bytes + 4) != kVersion) return reject("unsupported version " + std::to_string(get32(bytes + 4)));
  if (get32(bytes + 8) != size)
    return reject("size field " + std::to_string(get32(bytes + 8)) + " does not match " + std::to_string(size) +
                  " bytes");
  // Magic, version and size lie before the covered range, which is why they are compared one by
  // one above.
  if (get32(bytes + 12) != crc32(bytes + kChecksumStart, size - kChecksumStart)) return reject("checksum mismatch");
  const uint32_t sections = get32(bytes + 16);
  if (sections != 2) return reject("expected 2 sections, found " + std::to_string(sections));
  if (get32(bytes + 20) != 0) return reject("reserved field is not zero");
  if (size - kHeaderSize < sections * kSectionEntrySize) return reject("truncated section table");

  const uint8_t* reflection = nullptr;
  const uint8_t* spirv = nullptr;
  uint32_t reflectionSize = 0;
  uint32_t spirvSize = 0;
  uint32_t expectedOffset = kHeaderSize + sections * kSectionEntrySize;  // sections are packed in order
  for (uint32_t i = 0; i < sections; ++i) {
    const uint8_t* entry = bytes + kHeaderSize + i * kSectionEntrySize;
    const uint32_t tag = get32(entry);
    const uint32_t offset = get32(entry + 4);
    const uint32_t length = get32(entry + 8);
    // expectedOffset never exceeds size, so once offset equals it, size - offset cannot wrap.
    // Demanding the exact offset also rules out gaps and overlaps.
    if (offset != expectedOffset || length % 4 != 0 || length > size - offset)
      return reject("section " + std::to_string(i) + " has a bad offset or size");
    expectedOffset = offset + length;
    // The tags may come in either order. Since there are two sections and a repeated or unknown
    // tag is refused, both pointers are set after the loop.
    if (tag == kReflectionTag && reflection == nullptr) {
      reflection = bytes + offset;
      reflectionSize = length;
    } else if (tag == kSpirvTag && spirv == nullptr) {
      spirv = bytes + offset;
      spirvSize = length;
    } else {
      return reject("unknown or repeated section " + std::to_string(i));
    }
  }
  if (expectedOffset != size) return reject("bytes after the last section");
  // 20 bytes are the five words of a SPIR-V header. The size test comes first so that the magic is
  // read only when it is there.
  if (spirvSize < 20 || get32(spirv) != kSpirvMagic) return reject("SPIR-V section is not a SPIR-V module");

  ShaderContainer parsed;
  Reader reader(reflection, reflectionSize);
  if (!readReflection(reader, parsed.reflection)) return reject(reader.error());
  parsed.spirv.resize(spirvSize / 4);
  for (size_t i = 0; i < parsed.spirv.size(); ++i) parsed.spirv[i] = get32(spirv + 4 * i);
  out = std::move(parsed);
  return true;
}

}  // namespace d3dc
