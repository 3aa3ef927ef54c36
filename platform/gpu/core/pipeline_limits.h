// How many resource slots, varyings and targets the software GPU offers: the
// shader executor lays out its bindings by them, the pipeline sizes its state
// by them and the device layer checks its calls against them.
#pragma once

namespace gpu {

constexpr int kMaxConstantBufferSlots = 14;
constexpr int kMaxTextureSlots = 128;
constexpr int kMaxSamplerSlots = 16;
constexpr int kMaxIoLocations = 16;       // user varyings / vertex attributes
constexpr int kMaxRenderTargets = 8;
constexpr int kMaxGeometryInputVertices = 6;

}  // namespace gpu
