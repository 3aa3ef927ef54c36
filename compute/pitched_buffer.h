// PitchedBuffer: pitched linear device memory with a channel format, filled from
// host rows, which can be bound to a texture slot as a 2-D texture.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cuda_runtime.h>

#include "foundation/vec2i.h"

class PitchedBuffer {
 public:
  PitchedBuffer() = default;
  PitchedBuffer(const PitchedBuffer&) = delete;
  PitchedBuffer& operator=(const PitchedBuffer&) = delete;

  // channelCount 1 to 4 channels of bitsPerChannel bits, kind a cudaChannelFormatKind.
  // A channel count outside 1 to 4 is outside the model: nothing is allocated.
  void create(Vec2i size, int32_t channelCount, int32_t bitsPerChannel, int32_t kind);
  // height rows of rowSize() bytes each, tightly packed; logs "err: " with the
  // runtime's message for its last error.
  void upload(const void* hostData);
  // Slot 0 binds t0, slot 1 binds t1.
  void bindTexture(int32_t slot);
  void release();

  // width x (bitsPerChannel / 8) x channelCount bytes.
  size_t rowSize() const;

  cudaChannelFormatDesc descriptor = {0, 0, 0, 0, cudaChannelFormatKindNone};
  void* devicePointer = nullptr;
  size_t pitch = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t channelCount = 0;
  int32_t bitsPerChannel = 0;
  int32_t channelKind = cudaChannelFormatKindNone;
  int32_t channelWidths[4] = {0, 0, 0, 0};
};
