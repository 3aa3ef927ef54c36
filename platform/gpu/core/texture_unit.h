// The texture unit: addressing, filtering and format conversion, the one module
// behind shader sampling (Sample, SampleLevel, Load) and the CUDA fetch (tex2D).
//
// Filtering follows hardware: for a level of W x H texels and normalized (u, v),
// xb = u * W - 0.5, i = floor(xb), a = xb - i, with a (and b) quantised to 8
// fractional bits before the four texels are weighted.
#pragma once

#include <cfloat>
#include <cstdint>

#include "gpu/core/image.h"
#include "gpu/core/lanes.h"

namespace gpu {

enum class Filter : uint8_t { Point, Linear };
enum class AddressMode : uint8_t { Wrap, Mirror, Clamp, Border, MirrorOnce };

struct SamplerDesc {
  Filter minFilter = Filter::Point;
  Filter magFilter = Filter::Point;
  Filter mipFilter = Filter::Point;
  AddressMode addressU = AddressMode::Clamp;
  AddressMode addressV = AddressMode::Clamp;
  AddressMode addressW = AddressMode::Clamp;
  float borderColor[4] = {0, 0, 0, 0};
  float mipLodBias = 0.0f;
  float minLod = 0.0f;
  float maxLod = FLT_MAX;
  bool normalizedCoords = true;  // false: u, v are texel coordinates (CUDA unnormalized)
};

// One fetch at (u, v) with an explicit level of detail.
void sample(const ImageView& view, const SamplerDesc& sampler, float u, float v, float lod,
            float rgba[4]);

// n lanes (n <= kBatchLanes) at once.  u, v, lod are per lane (lod may be null: 0).
// Lanes whose mask byte is 0 are not written (mask may be null: all lanes).
// out is component-major: out[c * kBatchLanes + lane].  Runs over the lane-group
// fetch of texture_lanes.h, 8 lanes at a time; bit for bit what sample gives.
// What a view, sampler and LOD resolve to is kept per thread for the batches
// after (compared with what they are then, so rebinding needs no notice).
void sampleBatch(const ImageView& view, const SamplerDesc& sampler, int n, const float* u,
                 const float* v, const float* lod, const uint8_t* mask, float* out);

// Level of detail from screen-space derivatives of normalized coordinates
// (before bias and clamping), as the implicit-LOD Sample computes it.
float computeLod(const ImageView& view, float dudx, float dvdx, float dudy, float dvdy);

// Texel fetch without filtering (HLSL Load): integer coordinates on level mip of
// the view; out of range reads zero.
void load(const ImageView& view, int x, int y, int mip, float rgba[4]);

}  // namespace gpu
