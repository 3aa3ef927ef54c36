/*
 * Copies one variable's tightly packed value into a constant buffer, adding the register gaps and
 * matrix order the reflection asks for. packMember works out each destination and put clips the
 * copy at the buffer's end. A value too short for all array elements fills only the whole elements
 * it holds.
 */
#include "constant_packing.h"

#include <algorithm>
#include <cstring>

namespace fx {
namespace {

void put(std::vector<uint8_t>& buffer, size_t offset, const uint8_t* src, size_t size) {
  if (offset >= buffer.size()) return;
  std::memcpy(buffer.data() + offset, src, std::min(size, buffer.size() - offset));
}

}  // namespace

void packMember(const d3dc::ConstantBufferMember& m, const std::vector<uint8_t>& value,
                std::vector<uint8_t>& buffer) {
  const uint32_t rows = std::max<uint32_t>(m.rows, 1), columns = std::max<uint32_t>(m.columns, 1);
  const uint32_t elements = std::max<uint32_t>(m.arrayCount, 1);
  const size_t elementValueSize = size_t(rows) * columns * 4;
  if (rows == 1) {
    // Scalars and vectors; array elements start on 16-byte registers.
    for (uint32_t e = 0; e < elements; ++e) {
      // For a float3 array the sources are 0, 12, 24 and the destinations 0, 16, 32 past the
      // member's offset.
      size_t src = e * elementValueSize;
      if (src + elementValueSize > value.size()) return;
      put(buffer, m.offset + e * 16, value.data() + src, elementValueSize);
    }
    return;
  }
  // Matrices.  With the SPIR-V RowMajor decoration (HLSL's default column_major
  // packing) each HLSL column is contiguous; otherwise each HLSL row is.
  const uint32_t stride = m.matrixStride ? m.matrixStride : 16;
  const uint32_t vectors = m.rowMajor ? columns : rows;
  const size_t elementSize = size_t(stride) * vectors;
  for (uint32_t e = 0; e < elements; ++e) {
    const uint8_t* src = value.data() + e * elementValueSize;
    if ((e + 1) * elementValueSize > value.size()) return;
    size_t base = m.offset + e * elementSize;
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t c = 0; c < columns; ++c) {
        // In a 4x3 matrix with stride 16, row 2, column 1 is read from byte (2*3+1)*4 = 28. It
        // lands at base+24 when rowMajor is set, and at base+36 otherwise.
        size_t at = m.rowMajor ? base + size_t(c) * stride + r * 4 : base + size_t(r) * stride + c * 4;
        put(buffer, at, src + (size_t(r) * columns + c) * 4, 4);
      }
  }
}

}  // namespace fx
