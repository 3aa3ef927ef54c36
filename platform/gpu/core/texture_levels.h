// Mip selection of the texture unit, shared by the scalar fetch and the lane-group
// fetch so that both pick the same level and filter for a level of detail.
// Internal to the software GPU.
#pragma once

#include "gpu/core/texture_unit.h"

namespace gpu {

// Levels of the image the view can see; 0 for a null or empty view.
int visibleLevels(const ImageView& view);

// What one fetch at a level of detail reads.
struct LevelChoice {
  int levels = 0;      // visible levels; 0 reads zero
  Filter filter = Filter::Point;
  int level0 = 0;      // image mip level (the view's most detailed level added)
  int level1 = 0;      // the second level of a blend
  float blend = 0.0f;  // weight of level1; 0: level0 alone
  bool single() const { return blend == 0.0f || level1 == level0; }
};

LevelChoice chooseLevel(const ImageView& view, const SamplerDesc& sampler, float lod);

}  // namespace gpu
