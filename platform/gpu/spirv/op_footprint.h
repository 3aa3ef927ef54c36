// The register rows an op reads and writes, for passes over a compiled
// Program.  Internal to the SPIR-V executor.
#pragma once

#include <cstdint>
#include <vector>

#include "program.h"

namespace gpu::spirv {

struct RowRange {
  uint32_t first = 0;
  uint32_t count = 0;
};

// How many rows of operands an element-wise op reads (a, then b, then c,
// each one row per result row when its step is set); 0 for the other kinds.
int elementwiseOperands(OpKind kind);

// Rows the op writes (its results; for constant-buffer loads the rows of the
// access's list).
void opWrites(const Program& program, const Op& op, std::vector<RowRange>& out);

// Rows the op reads, for the kinds whose result in a lane depends only on the
// same lane of these rows and on the bound resources.  False for the others
// (sampling, texel fetch, derivatives, masked and indexed stores, geometry
// output), whose results are never treated as the same in every lane.
bool laneWiseReads(const Program& program, const Op& op, std::vector<RowRange>& out);

// Every row the op reads, whatever its kind (a masked store also reads the
// rows it keeps in the lanes that do not run).
void opReads(const Program& program, const Op& op, std::vector<RowRange>& out);

// Rows read other than by ops: branch conditions, the copies of edges and
// loop headers, and the outputs' rows when the batch ends.
void nonOpReads(const Program& program, std::vector<RowRange>& out);

// How many times each row is read and written anywhere in the program (ops,
// uniform ops, branches, copies, inputs and outputs), counted up to 2.
struct RowUses {
  std::vector<uint8_t> readers, writers;
};
RowUses countRowUses(const Program& program);

}  // namespace gpu::spirv
