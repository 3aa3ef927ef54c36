// Constant-buffer reads and variables indexed by a per-lane value.
//
// A constant-buffer word outside the bound buffer (or with no buffer bound)
// reads as zero; a per-lane variable index is clamped into the variable, so a
// shader can never reach memory outside its own registers.
#include <algorithm>

#include "executor.h"

namespace gpu::spirv {

namespace {

// The order of the tests matters: size - offset is unsigned and would wrap if offset > size had
// not been rejected first. With size 16, offset 12 reads the last word, while offset 13 leaves
// three bytes and yields 0.
inline uint32_t readWord(const uint8_t* buffer, uint32_t size, uint32_t offset) {
  if (!buffer || offset > size || size - offset < 4) return 0;
  uint32_t word;
  // Copying the bytes avoids an unaligned or wrongly typed access, since the offset is not checked
  // for alignment.
  std::memcpy(&word, buffer + offset, 4);
  return word;
}

// Each row's word is read once and broadcast to all lanes. The rows of an access carry their own
// byte offset and destination, so neither side has to be contiguous.
template <int W>
void loadUniform(const Op& op, Frame& f) {
  const UniformAccess& access = f.program->uniformAccesses[op.aux];
  const uint8_t* buffer = f.bindings->constantBuffers[access.slot];
  uint32_t size = f.bindings->constantBufferSizes[access.slot];
  for (uint32_t i = 0; i < access.rowCount; ++i) {
    const UniformRow& row = f.program->uniformRows[access.rowBegin + i];
    uint32_t word = readWord(buffer, size, row.byteOffset);
    uint32_t* __restrict d = rowU<W>(f, row.dstRow);
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) d[l] = word;
  }
}

// Like loadUniform, but op.b adds a byte offset per lane, so each lane does its own bounds-checked
// read.
template <int W>
void loadUniformDynamic(const Op& op, Frame& f) {
  const UniformAccess& access = f.program->uniformAccesses[op.aux];
  const uint8_t* buffer = f.bindings->constantBuffers[access.slot];
  uint32_t size = f.bindings->constantBufferSizes[access.slot];
  const uint32_t* offsets = rowU<W>(f, op.b);
  for (uint32_t i = 0; i < access.rowCount; ++i) {
    const UniformRow& row = f.program->uniformRows[access.rowBegin + i];
    uint32_t* __restrict d = rowU<W>(f, row.dstRow);
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) {
      uint32_t offset = row.byteOffset + offsets[l];
      // The lane offset is tested by itself because the sum can wrap back into the buffer: 16 +
      // 0xFFFFFFF8 is 8, which readWord would accept.
      d[l] = offsets[l] > size ? 0 : readWord(buffer, size, offset);
    }
  }
}

// Computes index * stride per lane, plus an earlier offset when bStep is nonzero; here bStep is a
// flag, not a row step. The arithmetic is unsigned so that huge indices wrap instead of
// overflowing a signed int.
template <int W>
void dynamicOffset(const Op& op, Frame& f) {
  int32_t* __restrict d = rowI<W>(f, op.dst);
  const int32_t* __restrict index = rowI<W>(f, op.a);
  int32_t stride = static_cast<int32_t>(op.aux);
  if (op.bStep) {
    const int32_t* __restrict prev = rowI<W>(f, op.b);
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) d[l] = static_cast<int32_t>(static_cast<uint32_t>(index[l]) * stride + prev[l]);
  } else {
    GPU_SPIRV_LANES
    for (int l = 0; l < W; ++l) d[l] = static_cast<int32_t>(static_cast<uint32_t>(index[l]) * stride);
  }
}

// op.aux is the largest allowed starting row and must leave room for op.rows rows after it. For a
// 16-row variable read four rows at a time that is 12, so an offset of 20 reads rows 12 to 15.
template <int W>
void loadDynamic(const Op& op, Frame& f) {
  const uint32_t* base = rowU<W>(f, op.a);
  const int32_t* offsets = rowI<W>(f, op.b);
  uint32_t* d = rowU<W>(f, op.dst);
  int32_t maxOffset = static_cast<int32_t>(op.aux);
  GPU_SPIRV_LANES
  for (int l = 0; l < W; ++l) {
    int32_t o = std::clamp(offsets[l], 0, maxOffset);
    for (uint32_t r = 0; r < op.rows; ++r) d[r * W + l] = base[(o + r) * W + l];
  }
}

// Here op.dst is the base of the variable and op.a the source, the reverse of a load; the clamp
// follows the same rule for op.aux.
template <int W>
void storeDynamic(const Op& op, Frame& f) {
  uint32_t* base = rowU<W>(f, op.dst);
  const int32_t* offsets = rowI<W>(f, op.b);
  const uint32_t* src = rowU<W>(f, op.a);
  int32_t maxOffset = static_cast<int32_t>(op.aux);
  for (int l = 0; l < W; ++l) {
    // Inactive lanes must keep what the variable held, so they are skipped.
    if (!((f.mask >> l) & 1u)) continue;
    int32_t o = std::clamp(offsets[l], 0, maxOffset);
    for (uint32_t r = 0; r < op.rows; ++r) base[(o + r) * W + l] = src[r * W + l];
  }
}

}  // namespace

template <int W>
void execMemory(const Op& op, Frame& f) {
  switch (op.kind) {
    case OpKind::LoadUniform: loadUniform<W>(op, f); break;
    case OpKind::LoadUniformDynamic: loadUniformDynamic<W>(op, f); break;
    case OpKind::DynamicOffset: dynamicOffset<W>(op, f); break;
    case OpKind::LoadDynamic: loadDynamic<W>(op, f); break;
    case OpKind::StoreDynamic: storeDynamic<W>(op, f); break;
    default: unexpectedOp("memory", op.kind);
  }
}

GPU_SPIRV_INSTANTIATE(execMemory)

}  // namespace gpu::spirv
