// Channel descriptors and the software GPU's texel formats: which descriptors a
// CUDA array or a bound texture may have, and what each one is in texel memory.
#pragma once

#include <driver_types.h>

#include "gpu/core/format.h"

namespace cuda {

// TexelFormat::Unknown when the descriptor has no texel format here.
gpu::TexelFormat texelFormatOf(const cudaChannelFormatDesc& desc);

// The descriptor of an array over an image of this format; kind None when the
// format cannot be seen as a CUDA array (depth formats).
cudaChannelFormatDesc channelDescOf(gpu::TexelFormat format);

bool sameChannelDesc(const cudaChannelFormatDesc& a, const cudaChannelFormatDesc& b);

}  // namespace cuda
