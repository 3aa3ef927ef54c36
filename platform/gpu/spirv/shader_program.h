// The SPIR-V shader executor's interface.
//
// A ShaderProgram is made once from a SPIR-V module (analysis: parse, validate,
// lay out registers); anything the executor does not support is rejected here,
// never at draw time.  Execution runs a batch of lanes in structure-of-arrays
// form (value[component][lane]) with execution masks for divergent control flow.
// run* are const and may be called from many worker threads at once.
//
// Resource slots.  The shader compiler decorates every resource with
// DescriptorSet = its register class and Binding = its register number:
//   set 0: constant buffers (b#), set 1: textures (t#), set 2: samplers (s#).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu/core/lanes.h"
#include "gpu/core/pipeline_limits.h"
#include "gpu/core/texture_unit.h"

namespace gpu {

enum class ShaderStage : uint8_t { Vertex, Geometry, Pixel };

enum class BuiltIn : uint8_t { None, Position, FragCoord, VertexIndex, PrimitiveId, FrontFacing };

// How the rasterizer interpolates a varying (HLSL's interpolation modifiers);
// centroid and sample locations coincide with the pixel centre at one sample.
enum class Interpolation : uint8_t { Perspective, NoPerspective, Flat };

struct ShaderIoVariable {
  std::string name;
  int location = -1;   // -1 for built-ins
  int components = 4;  // 1..4
  BuiltIn builtin = BuiltIn::None;
  Interpolation interpolation = Interpolation::Perspective;
  // Inputs: bit c set when the shader may read component c.  The rasterizer
  // interpolates only these; the others may hold anything.
  uint8_t componentsRead = 0xF;
};

// What a stage samples with where no sampler is bound: trilinear, clamped,
// border (1, 1, 1, 1), no LOD limits (Direct3D 11's default sampler state).
const SamplerDesc& defaultSampler();

// What a draw binds for one shader stage.  Null entries read zero (textures),
// use the default sampler (samplers) or read zero (constant buffers).
struct ShaderBindings {
  const uint8_t* constantBuffers[kMaxConstantBufferSlots] = {};
  uint32_t constantBufferSizes[kMaxConstantBufferSlots] = {};
  ImageView textures[kMaxTextureSlots] = {};
  const SamplerDesc* samplers[kMaxSamplerSlots] = {};
};

// The lane arrays start on cache lines: the executor reads and writes them in
// place as register rows, a vector at a time.
struct VertexBatch {
  int count = 0;                                                  // vertices in this batch, <= kBatchLanes
  alignas(64) float inputs[kMaxIoLocations][4][kBatchLanes];      // by input location
  alignas(64) float outputs[kMaxIoLocations][4][kBatchLanes];     // by output location
  alignas(64) float position[4][kBatchLanes];                     // SV_Position (clip space)
  uint32_t vertexIndex[kBatchLanes];
};

// An 8 x 8 block of pixels, row by row (lanes.h): lane 8 dy + dx, and the 2x2
// quad of lane l is {l, l^1, l^8, l^9}, so implicit-LOD sampling can take
// derivatives within a quad.  laneMask marks the quads in use (all four lanes
// of each); lanes outside it hold no pixel and need not run.  Lanes in use
// with mask 0 are helper lanes: they run, but their results are not used.
// fragCoord is filled when the shader declares it.  The lane arrays start on
// cache lines, as VertexBatch's do.
struct PixelBatch {
  int count = 0;                                        // lanes in use, four per quad
  uint64_t laneMask = 0;                                // bit l: lane l is in use
  uint8_t mask[kBatchLanes];                            // 1: a covered pixel
  uint8_t discarded[kBatchLanes];                       // set by the shader (discard)
  alignas(64) float fragCoord[4][kBatchLanes];          // x + 0.5, y + 0.5, z, 1 / w
  uint8_t frontFacing[kBatchLanes];                     // filled when the shader declares it
  uint32_t primitiveId;
  // Nonzero: every batch with this value is run with the same, unchanged
  // bindings (one draw), so what the shader derives from them alone is kept.
  uint64_t bindingsEpoch = 0;
  // Set by the pipeline: fragCoord[1] holds what it held when this batch last
  // ran, under the same bindings epoch (the next full block along a row).
  bool fragCoordYKept = false;
  alignas(64) float inputs[kMaxIoLocations][4][kBatchLanes];     // interpolated, by input location
  alignas(64) float outputs[kMaxRenderTargets][4][kBatchLanes];  // SV_Target0..7
  // Set by the pipeline before the shader runs: the output merger stores this
  // batch whole into float targets only, and takes an output left as rows
  // still to be multiplied by one number per component.
  bool outputsScalable = false;
  // Set by the shader when it left output scaledOutput so (nullptr: every
  // output is in outputs): component c of lane l is
  // scaledRows[c * kBatchLanes + l] * outputScale[c], the product of the
  // shader's last op, the rows its first operand.  The rows stay valid until
  // the thread runs its next batch.
  const float* scaledRows = nullptr;
  int scaledOutput = -1;
  float outputScale[4] = {};
};

struct GeometryInput {
  int vertexCount = 0;  // 1 point, 2 line, 3 triangle
  float position[kMaxGeometryInputVertices][4];
  float inputs[kMaxGeometryInputVertices][kMaxIoLocations][4];
  uint32_t primitiveId = 0;
};

// Receives the vertices a geometry shader emits, in order.
class GeometrySink {
 public:
  virtual void emitVertex(const float position[4], const float outputs[kMaxIoLocations][4]) = 0;
  virtual void endPrimitive() = 0;

 protected:
  ~GeometrySink() = default;
};

enum class GeometryPrimitive : uint8_t { Point, Line, Triangle };
enum class GeometryOutputTopology : uint8_t { PointList, LineStrip, TriangleStrip };

// A new value for PixelBatch::bindingsEpoch, never 0 and never given out twice.
uint64_t newBindingsEpoch();

// What the runs of a program may read from their bindings.  With known set, a
// run's results depend on nothing but its inputs, the constant buffers in the
// mask and, with textures set, any texture or sampler: two runs that see the
// same of these give the same results.  Not known: they may depend on anything.
struct BindingReads {
  bool known = false;
  uint32_t constantBuffers = 0;  // bit s: constant-buffer slot s
  bool textures = false;
};

class ShaderProgram {
 public:
  // Analyses a module; null with a message naming what is unsupported on failure.
  static std::unique_ptr<ShaderProgram> create(const uint32_t* words, size_t wordCount,
                                               std::string& error);
  virtual ~ShaderProgram() = default;

  virtual ShaderStage stage() const = 0;
  virtual const std::vector<ShaderIoVariable>& inputs() const = 0;
  virtual const std::vector<ShaderIoVariable>& outputs() const = 0;

  // Geometry shaders only.
  virtual int maxVertices() const = 0;
  virtual GeometryPrimitive inputPrimitive() const = 0;
  virtual GeometryOutputTopology outputTopology() const = 0;

  virtual void runVertices(const ShaderBindings& bindings, VertexBatch& batch) const = 0;
  virtual void runPixels(const ShaderBindings& bindings, PixelBatch& batch) const = 0;
  // Whether a pixel run may set discard flags; false: it leaves every one 0.
  virtual bool mayDiscard() const { return true; }
  virtual void runGeometry(const ShaderBindings& bindings, const GeometryInput& input,
                           GeometrySink& sink) const = 0;
  // Unknown unless a program says otherwise.
  virtual BindingReads bindingReads() const { return {}; }

  // Never the same for two programs (a copy gets its own), so a draw can tell a
  // program from another made later at the same address.
  uint64_t serial() const { return serial_; }

 protected:
  ShaderProgram();
  ShaderProgram(const ShaderProgram&);
  ShaderProgram& operator=(const ShaderProgram&) { return *this; }

 private:
  uint64_t serial_;
};

}  // namespace gpu
