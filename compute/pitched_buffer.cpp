/*
 * Keeps one pitched allocation together with the size, pitch and channel format needed to use it.
 * create sets these values, so it must run before upload copies host rows in or bindTexture passes
 * them to the slot table.
 */
#include "compute/pitched_buffer.h"

#include <ostream>

#include "compute/texture_binding.h"
#include "foundation/log_stream.h"

void PitchedBuffer::create(Vec2i size, int32_t channels, int32_t bits, int32_t kind) {
  width = size.x;
  height = size.y;
  channelCount = channels;
  bitsPerChannel = bits;
  channelKind = kind;
  // Widths left from an earlier create must go, since unused channels have to be zero: two 32-bit
  // channels give 32, 32, 0, 0.
  for (int32_t& w : channelWidths) w = 0;
  if (channels < 1 || channels > 4) return;  // four channel widths are the limit of the descriptor
  for (int32_t c = 0; c < channels; ++c) channelWidths[c] = bits;
  descriptor = cudaCreateChannelDesc(channelWidths[0], channelWidths[1], channelWidths[2], channelWidths[3],
                                     static_cast<cudaChannelFormatKind>(kind));
  cudaMallocPitch(&devicePointer, &pitch, rowSize(), static_cast<size_t>(height));
}

size_t PitchedBuffer::rowSize() const {
  return static_cast<size_t>(width) * static_cast<size_t>(bitsPerChannel / 8) * static_cast<size_t>(channelCount);
}

void PitchedBuffer::upload(const void* hostData) {
  // Host rows are packed, so their stride is rowSize(), while device rows are pitch bytes apart.
  cudaMemcpy2D(devicePointer, pitch, hostData, rowSize(), rowSize(), static_cast<size_t>(height),
               cudaMemcpyHostToDevice);
  logStream << std::endl << "err: " << cudaGetErrorString(cudaGetLastError());
}

void PitchedBuffer::bindTexture(int32_t slot) {
  bindTexturePitched2D(slot, devicePointer, descriptor, width, height, pitch);
}

void PitchedBuffer::release() {
  if (devicePointer != nullptr) {
    cudaFree(devicePointer);
    devicePointer = nullptr;
  }
}
