// Writing and reading the compiled effect format (FORMAT.md): one field list per
// record, used by both directions, so writer and reader cannot disagree.  The
// reader checks the header, the checksum, every count against the bytes left
// and every value against its enumeration before it returns anything.
// Sections: state descriptions; record sizes; value ranges; then
// serializeEffect and parseEffect.
#include "effect_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "byte_stream.h"

namespace fx {
namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kMaxNameLength = 256;
// 16u << 20 is 16,777,216 bytes, the limit parseEffect passes when it reads a single shader.
constexpr size_t kMaxShaderSize = 16u << 20;

// Each byte is XORed in before the multiply, and the product wraps modulo 2^32, which the unsigned
// type makes well defined. The result depends on byte order as well as byte values. An empty range
// gives the starting constant.
uint32_t checksum(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

// ---- state descriptions: one field list per kind, read and written by the same code ----

template <class Stream>
void fields(Stream& io, SamplerDescData& s) {
  // The order of these calls is the byte layout in the file. Adding, removing or moving a field
  // changes what both directions expect, so images written earlier would be misread unless
  // kEffectVersion changes too. Thirteen four-byte fields make 52 bytes.
  io.field(s.filter);
  io.field(s.addressU);
  io.field(s.addressV);
  io.field(s.addressW);
  io.field(s.mipLodBias);
  io.field(s.maxAnisotropy);
  io.field(s.comparisonFunc);
  for (float& c : s.borderColor) io.field(c);
  io.field(s.minLod);
  io.field(s.maxLod);
}

// All eight render targets are stored even when independentBlendEnable is 0, so the record has a
// fixed size: 2 + 8 * 8 = 66 words, or 264 bytes.
template <class Stream>
void fields(Stream& io, BlendDescData& b) {
  io.field(b.alphaToCoverageEnable);
  io.field(b.independentBlendEnable);
  for (RenderTargetBlendData& t : b.renderTarget) {
    io.field(t.blendEnable);
    io.field(t.srcBlend);
    io.field(t.destBlend);
    io.field(t.blendOp);
    io.field(t.srcBlendAlpha);
    io.field(t.destBlendAlpha);
    io.field(t.blendOpAlpha);
    io.field(t.renderTargetWriteMask);
  }
}

template <class Stream>
void fields(Stream& io, StencilOpData& s) {
  io.field(s.failOp);
  io.field(s.depthFailOp);
  io.field(s.passOp);
  io.field(s.func);
}

// The six words here and four for each stencil face give 14 words, or 56 bytes. The front face
// comes before the back face in the file.
template <class Stream>
void fields(Stream& io, DepthStencilDescData& d) {
  io.field(d.depthEnable);
  io.field(d.depthWriteMask);
  io.field(d.depthFunc);
  io.field(d.stencilEnable);
  io.field(d.stencilReadMask);
  io.field(d.stencilWriteMask);
  fields(io, d.frontFace);
  fields(io, d.backFace);
}

template <class Stream>
void fields(Stream& io, RasterizerDescData& d) {
  io.field(d.fillMode);
  io.field(d.cullMode);
  io.field(d.frontCounterClockwise);
  io.field(d.depthBias);
  io.field(d.depthBiasClamp);
  io.field(d.slopeScaledDepthBias);
  io.field(d.depthClipEnable);
  io.field(d.scissorEnable);
  io.field(d.multisampleEnable);
  io.field(d.antialiasedLineEnable);
}

// The kind selects the field list and is not itself transferred here, so the caller must write it
// first, or read, check and set it first. Only the description matching the kind is stored; after
// reading, the other three in the StateObject keep their defaults.
template <class Stream>
void stateFields(Stream& io, StateObject& s) {
  switch (s.kind) {
    case StateKind::Sampler: fields(io, s.sampler); break;
    case StateKind::Blend: fields(io, s.blend); break;
    case StateKind::DepthStencil: fields(io, s.depthStencil); break;
    case StateKind::Rasterizer: fields(io, s.rasterizer); break;
  }
}

// The fixed part of a variable and of a pass (after the name).
template <class Stream>
void fields(Stream& io, Variable& v, uint32_t& kind) {
  // The kind travels as a plain word beside the record, so the reader can range-check it before it
  // becomes a VariableKind.
  io.field(kind);
  io.field(v.scalarType);
  io.field(v.rows);
  io.field(v.columns);
  io.field(v.elements);
  io.field(v.byteSize);
  io.field(v.samplerState);
}

// The name is handled by the caller. What remains is 13 words: three shader indices, the stage
// bits, three state indices, four blend factors, the sample mask and the stencil reference.
template <class Stream>
void fields(Stream& io, Pass& p) {
  for (int32_t& s : p.shader) io.field(s);
  io.field(p.setsShader);
  io.field(p.blendState);
  for (float& f : p.blendFactor) io.field(f);
  io.field(p.sampleMask);
  io.field(p.depthStencilState);
  io.field(p.stencilRef);
  io.field(p.rasterizerState);
}

// ---- record sizes: the fewest bytes each record takes in the file ----

// Counts the bytes of the fields a field list reads or writes.
struct FieldSize {
  // Stands in for a stream: running a field list over it adds up the record's size without
  // touching any data, so the minimum sizes follow the field lists when those change. A field of
  // another width would need its own overload here.
  size_t bytes = 0;
  void field(uint32_t&) { bytes += 4; }
  void field(int32_t&) { bytes += 4; }
  void field(float&) { bytes += 4; }
};

constexpr size_t kLengthWord = 4;  // before every name and shader

// Takes the minimum over the four kinds because the kind of a record is unknown when the count is
// checked. The rasterizer list is shortest at 40 bytes, so the result is 4 + 4 + 40 = 48.
size_t smallestStateRecord() {
  size_t smallest = SIZE_MAX;
  for (StateKind kind : {StateKind::Sampler, StateKind::Blend, StateKind::DepthStencil, StateKind::Rasterizer}) {
    StateObject s;
    s.kind = kind;
    FieldSize size;
    stateFields(size, s);
    smallest = std::min(smallest, size.bytes);
  }
  return kLengthWord + 4 + smallest;  // name, kind, fields
}

// Seven fields of four bytes plus the name's length word give 32 bytes. An empty name is assumed,
// since this must be a lower bound.
size_t variableRecord() {
  Variable v;
  uint32_t kind = 0;
  FieldSize size;
  fields(size, v, kind);
  return kLengthWord + size.bytes;
}

// Thirteen fields of four bytes plus the name's length word give 56 bytes.
size_t passRecord() {
  Pass p;
  FieldSize size;
  fields(size, p);
  return kLengthWord + size.bytes;
}

// A shader holds at least one byte, padded to a word; a technique at least its
// name and pass count.
constexpr size_t kShaderRecord = kLengthWord + 4;
constexpr size_t kTechniqueRecord = kLengthWord + 4;

// Room for count records is reserved only once the bytes left could hold them
// at their smallest, so a count that lies costs no memory.
template <class Record>
bool reserveRecords(ByteReader& r, size_t recordSize, std::vector<Record>& table, uint32_t& count) {
  // With 100 bytes left and 48-byte state records, a count of 3 would need 144 bytes and is
  // refused before the table grows. The records themselves may be longer than the minimum, so
  // reading them can still run out of data.
  count = r.count(recordSize);
  if (!r.ok()) return false;
  table.reserve(count);
  return true;
}

// ---- value ranges: the documented enumerations of the state descriptions ----

bool isBool(uint32_t v) { return v <= 1; }
// Both ends are included.
bool inRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }

// The accepted values have gaps, so they are listed rather than tested as a range: 0x01 and 0x04
// pass, while 0x02 and 0x03 do not.
bool validFilter(uint32_t f) {
  static const uint32_t kFilters[] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15, 0x55,
                                      0x80, 0x81, 0x84, 0x85, 0x90, 0x91, 0x94, 0x95, 0xD5};
  for (uint32_t k : kFilters)
    if (f == k) return true;
  return false;
}

// On failure, why receives a noun phrase that parseEffect puts after "has an invalid". The comma
// expressions assign that text first and then return false. Only the description selected by
// s.kind is examined, and its float fields and the depth bias are not restricted here.
bool validState(const StateObject& s, std::string& why) {
  switch (s.kind) {
    case StateKind::Sampler: {
      const SamplerDescData& d = s.sampler;
      if (!validFilter(d.filter)) return why = "sampler filter", false;
      if (!inRange(d.addressU, 1, 5) || !inRange(d.addressV, 1, 5) || !inRange(d.addressW, 1, 5))
        return why = "sampler address mode", false;
      if (!inRange(d.maxAnisotropy, 0, 16)) return why = "sampler anisotropy", false;
      if (!inRange(d.comparisonFunc, 1, 8)) return why = "sampler comparison", false;
      return true;
    }
    case StateKind::Blend: {
      const BlendDescData& d = s.blend;
      if (!isBool(d.alphaToCoverageEnable) || !isBool(d.independentBlendEnable))
        return why = "blend flags", false;
      // Every target is checked, including those that independentBlendEnable == 0 leaves unused,
      // so a writer must fill all eight with legal values. The defaults in RenderTargetBlendData
      // pass.
      for (const RenderTargetBlendData& t : d.renderTarget) {
        // The write mask has one bit per colour channel, so 0xF is the largest value.
        if (!isBool(t.blendEnable) || t.renderTargetWriteMask > 0xF) return why = "blend target", false;
        if (!inRange(t.srcBlend, 1, 19) || !inRange(t.destBlend, 1, 19) ||
            !inRange(t.srcBlendAlpha, 1, 19) || !inRange(t.destBlendAlpha, 1, 19))
          return why = "blend factor", false;
        if (!inRange(t.blendOp, 1, 5) || !inRange(t.blendOpAlpha, 1, 5)) return why = "blend op", false;
      }
      return true;
    }
    case StateKind::DepthStencil: {
      const DepthStencilDescData& d = s.depthStencil;
      if (!isBool(d.depthEnable) || !isBool(d.depthWriteMask) || !isBool(d.stencilEnable))
        return why = "depth-stencil flags", false;
      // Stencil values are eight bits wide, which limits both masks to 0xFF.
      if (!inRange(d.depthFunc, 1, 8) || d.stencilReadMask > 0xFF || d.stencilWriteMask > 0xFF)
        return why = "depth-stencil function or mask", false;
      for (const StencilOpData* o : {&d.frontFace, &d.backFace})
        if (!inRange(o->failOp, 1, 8) || !inRange(o->depthFailOp, 1, 8) || !inRange(o->passOp, 1, 8) ||
            !inRange(o->func, 1, 8))
          return why = "stencil op", false;
      return true;
    }
    case StateKind::Rasterizer: {
      const RasterizerDescData& d = s.rasterizer;
      // Neither enumeration starts at zero, so a zero-filled rasterizer description is rejected.
      if (!inRange(d.fillMode, 2, 3) || !inRange(d.cullMode, 1, 3)) return why = "fill or cull mode", false;
      if (!isBool(d.frontCounterClockwise) || !isBool(d.depthClipEnable) || !isBool(d.scissorEnable) ||
          !isBool(d.multisampleEnable) || !isBool(d.antialiasedLineEnable))
        return why = "rasterizer flags", false;
      return true;
    }
  }
  // Reached only when the kind is none of the four enumerators.
  return why = "state kind", false;
}

// Accepts the two negative markers, -1 and -2, or an index of an existing state of the wanted
// kind. The sign test must come before the cast, because -3 cast to size_t would be a huge number,
// and the bounds test must come before states[index] is read.
bool validStateIndex(int32_t index, const std::vector<StateObject>& states, StateKind kind) {
  return index == kStateUnchanged || index == kStateDefault ||
         (index >= 0 && static_cast<size_t>(index) < states.size() && states[index].kind == kind);
}

}  // namespace

// Writes the tables in the order parseEffect reads them: shaders, states, variables, techniques
// with their passes. Size and checksum depend on the finished bytes, so their header words start
// as zero and are filled in last. The data is not validated here.
std::vector<uint8_t> serializeEffect(const EffectData& e) {
  ByteWriter w;
  w.u32(kEffectMagic);
  w.u32(kEffectVersion);
  w.u32(0);  // total size, patched below
  w.u32(0);  // checksum, patched below

  w.u32(static_cast<uint32_t>(e.shaders.size()));
  for (const auto& shader : e.shaders) {
    w.u32(static_cast<uint32_t>(shader.size()));
    w.bytes(shader.data(), shader.size());
  }
  w.u32(static_cast<uint32_t>(e.states.size()));
  for (const StateObject& s : e.states) {
    w.str(s.name);
    w.u32(static_cast<uint32_t>(s.kind));
    StateObject record = s;  // the field lists take records by reference
    stateFields(w, record);
  }
  w.u32(static_cast<uint32_t>(e.variables.size()));
  for (const Variable& v : e.variables) {
    w.str(v.name);
    uint32_t kind = static_cast<uint32_t>(v.kind);
    Variable record = v;
    fields(w, record, kind);
  }
  w.u32(static_cast<uint32_t>(e.techniques.size()));
  for (const Technique& t : e.techniques) {
    w.str(t.name);
    w.u32(static_cast<uint32_t>(t.passes.size()));
    for (const Pass& p : t.passes) {
      w.str(p.name);
      Pass record = p;
      fields(w, record);
    }
  }

  std::vector<uint8_t>& out = w.buffer();
  uint32_t total = static_cast<uint32_t>(out.size());
  // The sum skips the header, so patching the size and the sum itself afterwards does not
  // invalidate it. The range is never empty, because the four table counts are always written.
  uint32_t sum = checksum(out.data() + kHeaderSize, out.size() - kHeaderSize);
  std::memcpy(out.data() + 8, &total, 4);
  std::memcpy(out.data() + 12, &sum, 4);
  // out is a reference to the writer's buffer, so without the move the return would copy the whole
  // image.
  return std::move(out);
}

// Fills a local EffectData and moves it into out only after the last check, so on failure out is
// empty and error holds the message. Table order matters: variables refer to states, and passes
// refer to both shaders and states, so each index is checked against a table already complete.
bool parseEffect(const void* data, size_t size, EffectData& out, std::string& error) {
  out = EffectData{};
  // This also keeps size - kHeaderSize below from wrapping around.
  if (data == nullptr || size < kHeaderSize) return error = "effect image too small", false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  ByteReader r(bytes, size);
  if (r.u32() != kEffectMagic) return error = "not a compiled effect (bad magic)", false;
  uint32_t version = r.u32();
  if (version != kEffectVersion) return error = "unsupported effect version " + std::to_string(version), false;
  uint32_t total = r.u32();
  uint32_t sum = r.u32();
  // Tested before the checksum, so a cut-off image is reported as a size mismatch. The checksum
  // does not cover the header, but the magic, version and size are each compared directly.
  if (total != size) return error = "effect size does not match its header", false;
  if (sum != checksum(bytes + kHeaderSize, size - kHeaderSize)) return error = "effect checksum mismatch", false;

  EffectData e;
  uint32_t count = 0;
  if (!reserveRecords(r, kShaderRecord, e.shaders, count))
    return error = "shader count exceeds what the effect can hold", false;
  for (uint32_t i = 0; i < count; ++i) {
    std::vector<uint8_t>& shader = e.shaders.emplace_back();
    if (!r.bytes(shader, kMaxShaderSize)) return error = "truncated shader table", false;
    if (shader.empty()) return error = "empty shader", false;
  }

  // Computed once, on the first call that gets this far, and kept for later calls.
  static const size_t kStateRecord = smallestStateRecord();
  if (!reserveRecords(r, kStateRecord, e.states, count))
    return error = "state count exceeds what the effect can hold", false;
  for (uint32_t i = 0; i < count; ++i) {
    StateObject& s = e.states.emplace_back();
    if (!r.str(s.name, kMaxNameLength)) return error = "bad state name", false;
    uint32_t kind = r.u32();
    if (kind > static_cast<uint32_t>(StateKind::Rasterizer)) return error = "bad state kind", false;
    s.kind = static_cast<StateKind>(kind);
    // stateFields switches on s.kind, so the kind has to be checked and stored before this call.
    stateFields(r, s);
    std::string why;
    // Truncation is tested before the values, so a short file is not reported as a bad state.
    if (!r.ok()) return error = "truncated state table", false;
    if (!validState(s, why)) return error = "state '" + s.name + "' has an invalid " + why, false;
  }

  static const size_t kVariableRecord = variableRecord();
  if (!reserveRecords(r, kVariableRecord, e.variables, count))
    return error = "variable count exceeds what the effect can hold", false;
  for (uint32_t i = 0; i < count; ++i) {
    Variable& v = e.variables.emplace_back();
    if (!r.str(v.name, kMaxNameLength)) return error = "bad variable name", false;
    uint32_t kind = 0;
    fields(r, v, kind);
    if (!r.ok()) return error = "truncated variable table", false;
    if (kind > static_cast<uint32_t>(VariableKind::Sampler)) return error = "bad variable kind", false;
    v.kind = static_cast<VariableKind>(kind);
    // elements may be 0, but rows and columns may not. The upper limit of 4 for each is what lets
    // EffectVariable::SetMatrixTranspose work in a 16-float buffer.
    if (v.rows < 1 || v.rows > 4 || v.columns < 1 || v.columns > 4 || v.elements > 65536 ||
        v.byteSize > 65536 || v.scalarType > 3)
      return error = "variable '" + v.name + "' has an invalid type", false;
    if (!validStateIndex(v.samplerState, e.states, StateKind::Sampler))
      return error = "variable '" + v.name + "' names a missing sampler state", false;
  }

  static const size_t kPassRecord = passRecord();
  if (!reserveRecords(r, kTechniqueRecord, e.techniques, count))
    return error = "technique count exceeds what the effect can hold", false;
  for (uint32_t i = 0; i < count; ++i) {
    Technique& t = e.techniques.emplace_back();
    if (!r.str(t.name, kMaxNameLength)) return error = "bad technique name", false;
    uint32_t passCount = 0;
    // The pass count is measured against everything left in the image, not just this technique's
    // share, because a technique's length is not stored.
    if (!reserveRecords(r, kPassRecord, t.passes, passCount))
      return error = "pass count of technique '" + t.name + "' exceeds what the effect can hold", false;
    for (uint32_t j = 0; j < passCount; ++j) {
      Pass& p = t.passes.emplace_back();
      if (!r.str(p.name, kMaxNameLength)) return error = "bad pass name", false;
      fields(r, p);
      if (!r.ok()) return error = "truncated technique table", false;
      // -1 means no shader. The size is cast to signed because comparing -1 with an unsigned size
      // would turn it into a huge value and reject it.
      for (int32_t s : p.shader)
        if (s < -1 || s >= static_cast<int32_t>(e.shaders.size()))
          return error = "pass '" + p.name + "' names a missing shader", false;
      // One bit for each of the three stages: 1 + 2 + 4 = 7.
      if (p.setsShader > 7) return error = "pass '" + p.name + "' has invalid flags", false;
      if (!validStateIndex(p.blendState, e.states, StateKind::Blend) ||
          !validStateIndex(p.depthStencilState, e.states, StateKind::DepthStencil) ||
          !validStateIndex(p.rasterizerState, e.states, StateKind::Rasterizer))
        return error = "pass '" + p.name + "' names a missing or mistyped state", false;
    }
  }
  // The header size already equals the buffer size, so this makes the tables account for every
  // byte of the image.
  if (r.remaining() != 0) return error = "trailing bytes after the effect", false;
  out = std::move(e);
  return true;
}

}  // namespace fx
