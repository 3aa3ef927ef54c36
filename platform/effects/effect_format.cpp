#include "effect_format.h"

#include <cstring>

#include "byte_stream.h"

namespace fx {
namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kMaxNameLength = 256;
constexpr size_t kMaxShaderSize = 16u << 20;

uint32_t checksum(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

// ---- state descriptions: one writer and one reader per kind, field by field ----

void writeSampler(ByteWriter& w, const SamplerDescData& s) {
  w.u32(s.filter);
  w.u32(s.addressU);
  w.u32(s.addressV);
  w.u32(s.addressW);
  w.f32(s.mipLodBias);
  w.u32(s.maxAnisotropy);
  w.u32(s.comparisonFunc);
  for (float c : s.borderColor) w.f32(c);
  w.f32(s.minLod);
  w.f32(s.maxLod);
}

void readSampler(ByteReader& r, SamplerDescData& s) {
  s.filter = r.u32();
  s.addressU = r.u32();
  s.addressV = r.u32();
  s.addressW = r.u32();
  s.mipLodBias = r.f32();
  s.maxAnisotropy = r.u32();
  s.comparisonFunc = r.u32();
  for (float& c : s.borderColor) c = r.f32();
  s.minLod = r.f32();
  s.maxLod = r.f32();
}

void writeBlend(ByteWriter& w, const BlendDescData& b) {
  w.u32(b.alphaToCoverageEnable);
  w.u32(b.independentBlendEnable);
  for (const RenderTargetBlendData& t : b.renderTarget) {
    w.u32(t.blendEnable);
    w.u32(t.srcBlend);
    w.u32(t.destBlend);
    w.u32(t.blendOp);
    w.u32(t.srcBlendAlpha);
    w.u32(t.destBlendAlpha);
    w.u32(t.blendOpAlpha);
    w.u32(t.renderTargetWriteMask);
  }
}

void readBlend(ByteReader& r, BlendDescData& b) {
  b.alphaToCoverageEnable = r.u32();
  b.independentBlendEnable = r.u32();
  for (RenderTargetBlendData& t : b.renderTarget) {
    t.blendEnable = r.u32();
    t.srcBlend = r.u32();
    t.destBlend = r.u32();
    t.blendOp = r.u32();
    t.srcBlendAlpha = r.u32();
    t.destBlendAlpha = r.u32();
    t.blendOpAlpha = r.u32();
    t.renderTargetWriteMask = r.u32();
  }
}

void writeStencilOp(ByteWriter& w, const StencilOpData& s) {
  w.u32(s.failOp);
  w.u32(s.depthFailOp);
  w.u32(s.passOp);
  w.u32(s.func);
}

void readStencilOp(ByteReader& r, StencilOpData& s) {
  s.failOp = r.u32();
  s.depthFailOp = r.u32();
  s.passOp = r.u32();
  s.func = r.u32();
}

void writeDepthStencil(ByteWriter& w, const DepthStencilDescData& d) {
  w.u32(d.depthEnable);
  w.u32(d.depthWriteMask);
  w.u32(d.depthFunc);
  w.u32(d.stencilEnable);
  w.u32(d.stencilReadMask);
  w.u32(d.stencilWriteMask);
  writeStencilOp(w, d.frontFace);
  writeStencilOp(w, d.backFace);
}

void readDepthStencil(ByteReader& r, DepthStencilDescData& d) {
  d.depthEnable = r.u32();
  d.depthWriteMask = r.u32();
  d.depthFunc = r.u32();
  d.stencilEnable = r.u32();
  d.stencilReadMask = r.u32();
  d.stencilWriteMask = r.u32();
  readStencilOp(r, d.frontFace);
  readStencilOp(r, d.backFace);
}

void writeRasterizer(ByteWriter& w, const RasterizerDescData& d) {
  w.u32(d.fillMode);
  w.u32(d.cullMode);
  w.u32(d.frontCounterClockwise);
  w.i32(d.depthBias);
  w.f32(d.depthBiasClamp);
  w.f32(d.slopeScaledDepthBias);
  w.u32(d.depthClipEnable);
  w.u32(d.scissorEnable);
  w.u32(d.multisampleEnable);
  w.u32(d.antialiasedLineEnable);
}

void readRasterizer(ByteReader& r, RasterizerDescData& d) {
  d.fillMode = r.u32();
  d.cullMode = r.u32();
  d.frontCounterClockwise = r.u32();
  d.depthBias = r.i32();
  d.depthBiasClamp = r.f32();
  d.slopeScaledDepthBias = r.f32();
  d.depthClipEnable = r.u32();
  d.scissorEnable = r.u32();
  d.multisampleEnable = r.u32();
  d.antialiasedLineEnable = r.u32();
}

// ---- value ranges: the documented enumerations of the state descriptions ----

bool isBool(uint32_t v) { return v <= 1; }
bool inRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }

bool validFilter(uint32_t f) {
  static const uint32_t kFilters[] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15, 0x55,
                                      0x80, 0x81, 0x84, 0x85, 0x90, 0x91, 0x94, 0x95, 0xD5};
  for (uint32_t k : kFilters)
    if (f == k) return true;
  return false;
}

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
      for (const RenderTargetBlendData& t : d.renderTarget) {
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
      if (!inRange(d.fillMode, 2, 3) || !inRange(d.cullMode, 1, 3)) return why = "fill or cull mode", false;
      if (!isBool(d.frontCounterClockwise) || !isBool(d.depthClipEnable) || !isBool(d.scissorEnable) ||
          !isBool(d.multisampleEnable) || !isBool(d.antialiasedLineEnable))
        return why = "rasterizer flags", false;
      return true;
    }
  }
  return why = "state kind", false;
}

bool validStateIndex(int32_t index, const std::vector<StateObject>& states, StateKind kind) {
  return index == kStateUnchanged || index == kStateDefault ||
         (index >= 0 && static_cast<size_t>(index) < states.size() && states[index].kind == kind);
}

}  // namespace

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
    switch (s.kind) {
      case StateKind::Sampler: writeSampler(w, s.sampler); break;
      case StateKind::Blend: writeBlend(w, s.blend); break;
      case StateKind::DepthStencil: writeDepthStencil(w, s.depthStencil); break;
      case StateKind::Rasterizer: writeRasterizer(w, s.rasterizer); break;
    }
  }
  w.u32(static_cast<uint32_t>(e.variables.size()));
  for (const Variable& v : e.variables) {
    w.str(v.name);
    w.u32(static_cast<uint32_t>(v.kind));
    w.u32(v.scalarType);
    w.u32(v.rows);
    w.u32(v.columns);
    w.u32(v.elements);
    w.u32(v.byteSize);
    w.i32(v.samplerState);
  }
  w.u32(static_cast<uint32_t>(e.techniques.size()));
  for (const Technique& t : e.techniques) {
    w.str(t.name);
    w.u32(static_cast<uint32_t>(t.passes.size()));
    for (const Pass& p : t.passes) {
      w.str(p.name);
      for (int32_t s : p.shader) w.i32(s);
      w.u32(p.setsShader);
      w.i32(p.blendState);
      for (float f : p.blendFactor) w.f32(f);
      w.u32(p.sampleMask);
      w.i32(p.depthStencilState);
      w.u32(p.stencilRef);
      w.i32(p.rasterizerState);
    }
  }

  std::vector<uint8_t>& out = w.buffer();
  uint32_t total = static_cast<uint32_t>(out.size());
  uint32_t sum = checksum(out.data() + kHeaderSize, out.size() - kHeaderSize);
  std::memcpy(out.data() + 8, &total, 4);
  std::memcpy(out.data() + 12, &sum, 4);
  return std::move(out);
}

bool parseEffect(const void* data, size_t size, EffectData& out, std::string& error) {
  out = EffectData{};
  if (data == nullptr || size < kHeaderSize) return error = "effect image too small", false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  ByteReader r(bytes, size);
  if (r.u32() != kEffectMagic) return error = "not a compiled effect (bad magic)", false;
  uint32_t version = r.u32();
  if (version != kEffectVersion) return error = "unsupported effect version " + std::to_string(version), false;
  uint32_t total = r.u32();
  uint32_t sum = r.u32();
  if (total != size) return error = "effect size does not match its header", false;
  if (sum != checksum(bytes + kHeaderSize, size - kHeaderSize)) return error = "effect checksum mismatch", false;

  EffectData e;
  uint32_t shaderCount = r.count(4);
  e.shaders.resize(shaderCount);
  for (auto& shader : e.shaders)
    if (!r.bytes(shader, kMaxShaderSize)) return error = "truncated shader table", false;

  uint32_t stateCount = r.count(8);
  e.states.resize(stateCount);
  for (StateObject& s : e.states) {
    if (!r.str(s.name, kMaxNameLength)) return error = "bad state name", false;
    uint32_t kind = r.u32();
    if (kind > static_cast<uint32_t>(StateKind::Rasterizer)) return error = "bad state kind", false;
    s.kind = static_cast<StateKind>(kind);
    switch (s.kind) {
      case StateKind::Sampler: readSampler(r, s.sampler); break;
      case StateKind::Blend: readBlend(r, s.blend); break;
      case StateKind::DepthStencil: readDepthStencil(r, s.depthStencil); break;
      case StateKind::Rasterizer: readRasterizer(r, s.rasterizer); break;
    }
    std::string why;
    if (!r.ok()) return error = "truncated state table", false;
    if (!validState(s, why)) return error = "state '" + s.name + "' has an invalid " + why, false;
  }

  uint32_t variableCount = r.count(32);
  e.variables.resize(variableCount);
  for (Variable& v : e.variables) {
    if (!r.str(v.name, kMaxNameLength)) return error = "bad variable name", false;
    uint32_t kind = r.u32();
    v.scalarType = r.u32();
    v.rows = r.u32();
    v.columns = r.u32();
    v.elements = r.u32();
    v.byteSize = r.u32();
    v.samplerState = r.i32();
    if (!r.ok()) return error = "truncated variable table", false;
    if (kind > static_cast<uint32_t>(VariableKind::Sampler)) return error = "bad variable kind", false;
    v.kind = static_cast<VariableKind>(kind);
    if (v.rows < 1 || v.rows > 4 || v.columns < 1 || v.columns > 4 || v.elements > 65536 ||
        v.byteSize > 65536 || v.scalarType > 3)
      return error = "variable '" + v.name + "' has an invalid type", false;
    if (!validStateIndex(v.samplerState, e.states, StateKind::Sampler))
      return error = "variable '" + v.name + "' names a missing sampler state", false;
  }

  uint32_t techniqueCount = r.count(8);
  e.techniques.resize(techniqueCount);
  for (Technique& t : e.techniques) {
    if (!r.str(t.name, kMaxNameLength)) return error = "bad technique name", false;
    uint32_t passCount = r.count(60);
    t.passes.resize(passCount);
    for (Pass& p : t.passes) {
      if (!r.str(p.name, kMaxNameLength)) return error = "bad pass name", false;
      for (int32_t& s : p.shader) s = r.i32();
      p.setsShader = r.u32();
      p.blendState = r.i32();
      for (float& f : p.blendFactor) f = r.f32();
      p.sampleMask = r.u32();
      p.depthStencilState = r.i32();
      p.stencilRef = r.u32();
      p.rasterizerState = r.i32();
      if (!r.ok()) return error = "truncated technique table", false;
      for (int32_t s : p.shader)
        if (s < -1 || s >= static_cast<int32_t>(e.shaders.size()))
          return error = "pass '" + p.name + "' names a missing shader", false;
      if (p.setsShader > 7) return error = "pass '" + p.name + "' has invalid flags", false;
      if (!validStateIndex(p.blendState, e.states, StateKind::Blend) ||
          !validStateIndex(p.depthStencilState, e.states, StateKind::DepthStencil) ||
          !validStateIndex(p.rasterizerState, e.states, StateKind::Rasterizer))
        return error = "pass '" + p.name + "' names a missing or mistyped state", false;
    }
  }
  if (r.remaining() != 0) return error = "trailing bytes after the effect", false;
  out = std::move(e);
  return true;
}

}  // namespace fx
