// Texture references: the host-side sampling settings of a texture that kernels
// fetch from.  A bind reads these settings at the moment of binding.
#pragma once

#include "driver_types.h"

enum cudaTextureAddressMode {
  cudaAddressModeWrap = 0,
  cudaAddressModeClamp = 1,
  cudaAddressModeMirror = 2,
  cudaAddressModeBorder = 3
};

enum cudaTextureFilterMode { cudaFilterModePoint = 0, cudaFilterModeLinear = 1 };

enum cudaTextureReadMode { cudaReadModeElementType = 0, cudaReadModeNormalizedFloat = 1 };

namespace cuda {
struct TextureFetch;  // the runtime's record of what the reference is bound to
}

struct textureReference {
  int normalized;
  enum cudaTextureFilterMode filterMode;
  enum cudaTextureAddressMode addressMode[3];
  struct cudaChannelFormatDesc channelDesc;
  int sRGB;
  // Set by the runtime when the reference is registered; kernels fetch through it.
  cuda::TextureFetch* fetch;
};
