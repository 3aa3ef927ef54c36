// A compiled shader: what analysis makes of a SPIR-V module once, and what the
// executor runs over every batch.  Internal to the SPIR-V executor.
//
// The register file is an array of rows of W 32-bit lanes (W = kBatchLanes for
// vertex and pixel shaders, 1 for geometry shaders).  Rows [0, constantRows)
// hold the module's constants, broadcast once per thread; every other SSA
// value and variable has rows of its own (values are never overwritten except
// by the masked writes of loops, so operands may be marked __restrict).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ops.h"
#include "shader_program.h"

namespace gpu::spirv {

struct RowCopy {
  uint32_t dst;
  uint32_t src;
  uint32_t rows;
};

// Lanes that leave a block along one edge carry the edge's phi copies with them.
struct Edge {
  uint32_t target;     // block index
  uint32_t copyBegin;  // into Program::copies
  uint32_t copyCount;
};

enum class Terminator : uint8_t { Branch, Conditional, Switch, Kill, Return };

struct Block {
  uint32_t opBegin = 0, opCount = 0;
  Terminator terminator = Terminator::Return;
  uint32_t condition = 0;               // bool row (Conditional) or selector row (Switch)
  uint32_t edgeBegin = 0, edgeCount = 0;  // Conditional: true, false; Switch: default, cases...
  uint32_t caseBegin = 0;               // Switch: literals of edges 1.. in Program::caseLiterals
  uint32_t entryCopyBegin = 0, entryCopyCount = 0;  // loop headers: phi shadows into phis
};

// One 32-bit word of a constant buffer broadcast into a register row.
struct UniformRow {
  uint32_t dstRow;
  uint32_t byteOffset;
};

struct UniformAccess {
  uint32_t slot;
  uint32_t rowBegin, rowCount;  // into Program::uniformRows
};

struct ImageAccess {
  uint32_t textureSlot = 0;
  uint32_t samplerSlot = 0;
  bool implicitLod = false;  // LOD from quad derivatives of the coordinates
  bool hasLod = false, hasBias = false, hasGrad = false;
  uint32_t coordinate = 0;   // rows of u, v (float) or x, y (int, fetch)
  uint32_t lod = 0;          // explicit LOD (float) or fetch mip (int)
  uint32_t bias = 0;
  uint32_t gradX = 0, gradY = 0;  // rows of (du, dv)
};

enum class IoSource : uint8_t { Location, Position, FragCoord, VertexIndex, PrimitiveId, FrontFacing };

// Moves an interface variable between a batch and its register rows.
struct IoCopy {
  IoSource source = IoSource::Location;
  uint8_t location = 0;
  uint8_t components = 4;
  uint8_t vertices = 0;  // geometry inputs: array length (one block of rows per vertex)
  uint32_t row = 0;
};

struct Program {
  ShaderStage stage = ShaderStage::Pixel;
  std::vector<Op> ops;
  // Ops whose results are the same in every lane (uniform_hoisting.h), in
  // order: run once per batch on one lane, their result rows then broadcast.
  std::vector<Op> uniformOps;
  std::vector<uint32_t> uniformResultRows;
  std::vector<Block> blocks;  // in execution order; block 0 is the entry
  // One block that returns, without entry copies: the executor runs its ops
  // with the batch's lanes and none of the block walk.
  bool straight = false;
  std::vector<Edge> edges;
  std::vector<RowCopy> copies;
  std::vector<uint32_t> caseLiterals;
  std::vector<UniformRow> uniformRows;
  std::vector<UniformAccess> uniformAccesses;
  std::vector<ImageAccess> images;

  std::vector<uint32_t> constantWords;  // one word per constant row
  uint32_t constantRows = 0;
  uint32_t totalRows = 0;

  std::vector<IoCopy> inputCopies;
  std::vector<IoCopy> outputCopies;
  std::vector<ShaderIoVariable> inputs;
  std::vector<ShaderIoVariable> outputs;

  int maxVertices = 0;
  GeometryPrimitive inputPrimitive = GeometryPrimitive::Point;
  GeometryOutputTopology outputTopology = GeometryOutputTopology::PointList;
};

}  // namespace gpu::spirv
