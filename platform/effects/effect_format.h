// The compiled effect format (Effect.fxo): what the effect compiler writes and
// D3DX11CreateEffectFromMemory reads.  Layout and validation rules: FORMAT.md.
// Internal to the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fx {

constexpr uint32_t kEffectMagic = 0x4F584651;  // "QFXO" read as little-endian bytes
constexpr uint32_t kEffectVersion = 1;

// State descriptions, field for field the values of the Direct3D 11 descriptions
// they become (D3D11_SAMPLER_DESC, ...), so that the loader creates the objects
// with the device's own validation.
struct SamplerDescData {
  uint32_t filter = 0x15;  // MIN_MAG_MIP_LINEAR
  uint32_t addressU = 3, addressV = 3, addressW = 3;  // CLAMP
  float mipLodBias = 0.0f;
  uint32_t maxAnisotropy = 1;
  uint32_t comparisonFunc = 1;  // NEVER
  float borderColor[4] = {0, 0, 0, 0};
  float minLod = -3.402823466e+38f;
  float maxLod = 3.402823466e+38f;
};

struct RenderTargetBlendData {
  uint32_t blendEnable = 0;
  uint32_t srcBlend = 2, destBlend = 1, blendOp = 1;            // ONE, ZERO, ADD
  uint32_t srcBlendAlpha = 2, destBlendAlpha = 1, blendOpAlpha = 1;
  uint32_t renderTargetWriteMask = 0xF;
};

struct BlendDescData {
  uint32_t alphaToCoverageEnable = 0;
  uint32_t independentBlendEnable = 0;
  RenderTargetBlendData renderTarget[8];
};

struct StencilOpData {
  uint32_t failOp = 1, depthFailOp = 1, passOp = 1, func = 8;  // KEEP x3, ALWAYS
};

struct DepthStencilDescData {
  uint32_t depthEnable = 1;
  uint32_t depthWriteMask = 1;  // ALL
  uint32_t depthFunc = 2;       // LESS
  uint32_t stencilEnable = 0;
  uint32_t stencilReadMask = 0xFF, stencilWriteMask = 0xFF;
  StencilOpData frontFace, backFace;
};

struct RasterizerDescData {
  uint32_t fillMode = 3;  // SOLID
  uint32_t cullMode = 3;  // BACK
  uint32_t frontCounterClockwise = 0;
  int32_t depthBias = 0;
  float depthBiasClamp = 0.0f;
  float slopeScaledDepthBias = 0.0f;
  uint32_t depthClipEnable = 1;
  uint32_t scissorEnable = 0, multisampleEnable = 0, antialiasedLineEnable = 0;
};

enum class StateKind : uint32_t { Sampler = 0, Blend = 1, DepthStencil = 2, Rasterizer = 3 };

struct StateObject {
  std::string name;
  StateKind kind = StateKind::Sampler;
  SamplerDescData sampler;
  BlendDescData blend;
  DepthStencilDescData depthStencil;
  RasterizerDescData rasterizer;
};

enum class VariableKind : uint32_t { Numeric = 0, Texture = 1, Sampler = 2 };

struct Variable {
  std::string name;
  VariableKind kind = VariableKind::Numeric;
  uint32_t scalarType = 0;  // d3dc::ScalarType for numeric variables
  uint32_t rows = 1, columns = 1, elements = 0;
  uint32_t byteSize = 0;    // size of the value as the program sets it (floats packed tightly)
  int32_t samplerState = -1;  // index into states for a sampler variable with a state block
};

constexpr int32_t kStateUnchanged = -1;
constexpr int32_t kStateDefault = -2;

enum ShaderStageIndex : uint32_t { kVertexStage = 0, kGeometryStage = 1, kPixelStage = 2, kStageCount = 3 };

struct Pass {
  std::string name;
  int32_t shader[kStageCount] = {-1, -1, -1};  // index into shaders; -1: the pass sets none
  uint32_t setsShader = 0;                      // bit per stage: the pass sets that stage (maybe to NULL)
  // State indices: an index into states; kStateUnchanged: the pass leaves the
  // stage's state alone; kStateDefault: the pass sets NULL (the default state).
  int32_t blendState = -1;
  float blendFactor[4] = {0, 0, 0, 0};
  uint32_t sampleMask = 0xFFFFFFFF;
  int32_t depthStencilState = -1;
  uint32_t stencilRef = 0;
  int32_t rasterizerState = -1;
};

struct Technique {
  std::string name;
  std::vector<Pass> passes;
};

struct EffectData {
  std::vector<std::vector<uint8_t>> shaders;  // compiled-shader containers (d3dc format)
  std::vector<StateObject> states;
  std::vector<Variable> variables;
  std::vector<Technique> techniques;
};

std::vector<uint8_t> serializeEffect(const EffectData& effect);

// Validates the whole image (sizes, checksum, counts, indices, enum ranges)
// before returning anything; false with a message otherwise.  Shader containers
// are checked by their own parser when the effect is created.
bool parseEffect(const void* data, size_t size, EffectData& out, std::string& error);

}  // namespace fx
