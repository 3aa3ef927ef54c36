// The draw pipeline of the software GPU, free of any API object: the Direct3D
// layer resolves its bound state into a DrawState and calls draw().
//
// Stages: input assembly (vertex streams and attributes) -> vertex shader ->
// primitive assembly (point list, line list/strip, triangle list/strip) ->
// optional geometry shader -> clipping (z from 0 to w, guard band) -> viewport
// transform -> rasterization (pixel centres at +0.5, top-left fill rule,
// perspective-correct interpolation) -> pixel shader in quad batches ->
// depth test -> blending and write masks -> render targets.
// Work is split into tiles over the worker pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gpu/core/format.h"
#include "gpu/core/image.h"
#include "gpu/core/pipeline_limits.h"
#include "gpu/spirv/shader_program.h"

namespace gpu {

constexpr int kMaxVertexStreams = 16;
constexpr int kMaxVertexAttributes = 16;

enum class Topology : uint8_t { PointList, LineList, LineStrip, TriangleList, TriangleStrip };

struct VertexStream {
  const uint8_t* data = nullptr;  // null: no buffer bound
  size_t size = 0;                // bytes available from data
  uint32_t stride = 0;
  uint32_t offset = 0;
};

// One shader input location fed from a vertex stream.
struct VertexAttribute {
  int location = 0;
  int stream = 0;
  uint32_t offset = 0;                         // bytes within a vertex
  TexelFormat format = TexelFormat::RGBA32Float;  // RGBA32Float, RG32Float, R32Float, RGBA8Unorm
};

enum class BlendFactor : uint8_t {
  Zero, One, SrcColor, InvSrcColor, SrcAlpha, InvSrcAlpha, DestAlpha, InvDestAlpha,
  DestColor, InvDestColor, SrcAlphaSat, BlendFactor, InvBlendFactor
};
enum class BlendOp : uint8_t { Add, Subtract, RevSubtract, Min, Max };

struct RenderTargetBlend {
  bool enable = false;
  BlendFactor src = BlendFactor::One, dest = BlendFactor::Zero;
  BlendOp op = BlendOp::Add;
  BlendFactor srcAlpha = BlendFactor::One, destAlpha = BlendFactor::Zero;
  BlendOp opAlpha = BlendOp::Add;
  uint8_t writeMask = 0xF;  // bit 0 red .. bit 3 alpha
};

struct BlendState {
  RenderTargetBlend targets[kMaxRenderTargets];  // target 0 used for all when !independent
  bool independentBlend = false;
  float blendFactor[4] = {0, 0, 0, 0};
  uint32_t sampleMask = 0xFFFFFFFF;
};

enum class CompareFunc : uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };

struct DepthState {
  bool enable = true;
  bool write = true;
  CompareFunc func = CompareFunc::Less;
};

enum class CullMode : uint8_t { None, Front, Back };

struct RasterState {
  CullMode cull = CullMode::Back;
  bool frontCounterClockwise = false;
  bool depthClip = true;
  bool scissorEnable = false;
  int scissor[4] = {0, 0, 0, 0};  // left, top, right, bottom
};

struct Viewport {
  float x = 0, y = 0, width = 0, height = 0, minDepth = 0, maxDepth = 1;
};

struct TargetBinding {
  Image* image = nullptr;  // null: no target in this slot
  int mip = 0;
};

struct DrawState {
  Topology topology = Topology::TriangleList;
  VertexStream streams[kMaxVertexStreams];
  VertexAttribute attributes[kMaxVertexAttributes];
  int attributeCount = 0;

  const ShaderProgram* vertexShader = nullptr;    // null: the draw draws nothing
  const ShaderProgram* geometryShader = nullptr;  // optional
  const ShaderProgram* pixelShader = nullptr;     // null: depth only
  ShaderBindings vertexBindings;
  ShaderBindings geometryBindings;
  ShaderBindings pixelBindings;

  TargetBinding renderTargets[kMaxRenderTargets];
  TargetBinding depthTarget;
  Viewport viewport;
  BlendState blend;
  DepthState depth;
  RasterState raster;
};

// Whether a geometry shader taking input primitives can run on the primitives
// of a topology: the shader is checked at creation, this pairing at draw.
bool geometryTakes(GeometryPrimitive input, Topology topology);

// Draws vertexCount vertices starting at startVertex.  A geometry shader that
// does not take the topology's primitives draws nothing.
void draw(const DrawState& state, uint32_t vertexCount, uint32_t startVertex);

// Fills level mip of a colour target with one value (converted to its format).
void clearRenderTarget(Image& target, int mip, const float rgba[4]);
// Fills level mip of a depth target.
void clearDepthStencil(Image& target, int mip, bool clearDepth, float depth, bool clearStencil,
                       uint8_t stencil);

}  // namespace gpu
